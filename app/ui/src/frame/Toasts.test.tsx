import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { initialState, type FrameState } from "./frameState";
import { Toasts } from "./Toasts";

afterEach(cleanup);

function show(patch: Partial<FrameState>) {
  const handlers = { onDismissNotice: vi.fn(), onDismissError: vi.fn(), onDismissMessage: vi.fn(), onUndo: vi.fn(), onEject: vi.fn() };
  render(<Toasts state={{ ...initialState(false), loading: false, ...patch }} bulkBar={null} {...handlers} />);
  return handlers;
}

describe("Toasts", () => {
  it("offers Undo and dismissal only while no action runs", () => {
    const handlers = show({ message: "Removed 1 book from the library. No files were deleted.", undo: ["u1"] });
    fireEvent.click(screen.getByText("Undo"));
    expect(handlers.onUndo).toHaveBeenCalled();
    expect(screen.getByText("Dismiss message")).toBeTruthy();
    cleanup();
    show({ message: "Adding 1 of 3...", undo: ["u1"], actionRunning: true });
    expect(screen.queryByText("Undo")).toBeNull();
    expect(screen.queryByText("Dismiss message")).toBeNull();
    expect(document.querySelector(".spinner")).not.toBeNull();
  });

  it("shows the error line by line, the notice, and folded warnings", () => {
    show({
      error: "database error: locked\npoisoned lock: another task failed inside",
      preferenceNotice: "The layout changed, but could not be remembered: full",
      message: "Added 2 of 2 files.",
      warnings: ["a", "b"],
    });
    expect(document.querySelectorAll("[role=alert]")).toHaveLength(2);
    expect(screen.getByText("2 warnings")).toBeTruthy();
    expect(document.querySelector(".error-toast .toast-text")!.textContent).toBe(
      "database error: locked\npoisoned lock: another task failed inside",
    );
  });
});
