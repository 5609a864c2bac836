import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ReaderDrive } from "../api";
import { makeBook } from "../library/testing";
import { DriveChooser } from "./DriveChooser";
import { drivePollMs } from "./drivePolling";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const kobo: ReaderDrive = { path: "/media/ida/KOBOeReader", name: "KOBOeReader", reader: "kobo" };
const stick: ReaderDrive = { path: "/media/ida/STICK", name: "STICK", reader: null };
const book = makeBook({ id: 1, title: "Dune" });

/** The drive chooser over a scripted mount table: each request answers the next entry (the last repeats). */
function show(reader: "kobo" | "other" | "tolino", drive: string | null, answers: (ReaderDrive[] | string)[]) {
  const readerDrives = vi.fn(() => {
    const next = answers.length > 1 ? answers.shift()! : answers[0];
    return typeof next === "string" ? Promise.reject(next) : Promise.resolve(next);
  });
  const handlers = { onClose: vi.fn(), onFound: vi.fn(), onPick: vi.fn() };
  const view = render(<DriveChooser wait={{ reader, drive, books: [book] }} readerDrives={readerDrives} {...handlers} />);
  return { readerDrives, ...handlers, ...view };
}
const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("Connect your e-reader", () => {
  it("asks at once and every 1500 ms, lists other drives, and copies to the e-reader within one interval of its coming", async () => {
    const { readerDrives, onFound } = show("kobo", null, [[], [stick], [stick, kobo]]);
    await tick(0);
    expect(screen.getByRole("heading").textContent).toBe("Connect your Kobo");
    expect(screen.getByText(/Then tap Connect on the Kobo\./)).toBeTruthy();
    expect(readerDrives).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Or is it one of these drives?")).toBeNull();
    await tick(drivePollMs);
    expect(screen.getByRole("button", { name: "STICK" })).toBeTruthy();
    expect(onFound).not.toHaveBeenCalled();
    await tick(drivePollMs);
    expect(onFound).toHaveBeenCalledWith(kobo);
    await tick(drivePollMs * 3);
    expect(readerDrives).toHaveBeenCalledTimes(3);
  });

  it("finds the remembered drive by name", async () => {
    const { onFound } = show("other", "STICK", [[stick]]);
    await tick(0);
    expect(onFound).toHaveBeenCalledWith(stick);
  });

  it("shows a failed request and goes on asking; the next answer clears it", async () => {
    const { readerDrives } = show("tolino", null, ["No such file or directory (os error 2)", [stick]]);
    await tick(0);
    expect(screen.getByRole("heading").textContent).toBe("Connect your tolino");
    expect(screen.getByText(/Newer tolino readers/)).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("No such file or directory (os error 2)");
    await tick(drivePollMs);
    expect(readerDrives).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["Cancel", (_: ReturnType<typeof show>) => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["Escape", () => fireEvent.keyDown(document.querySelector("dialog")!, { key: "Escape" })],
  ])("%s closes it, and closing stops the asking", async (_name, close) => {
    const shown = show("other", null, [[stick]]);
    await tick(0);
    close(shown);
    expect(shown.onClose).toHaveBeenCalledTimes(1);
    shown.unmount();
    await tick(drivePollMs * 4);
    expect(shown.readerDrives).toHaveBeenCalledTimes(1);
    expect(shown.onPick).not.toHaveBeenCalled();
  });

  it("hands a picked drive on and names the e-reader generically for other readers", async () => {
    const { onPick } = show("other", null, [[stick]]);
    await tick(0);
    expect(screen.getByRole("heading").textContent).toBe("Connect your e-reader");
    fireEvent.click(screen.getByRole("button", { name: "STICK" }));
    expect(onPick).toHaveBeenCalledWith(stick);
  });
});
