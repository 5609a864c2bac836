import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../library/testing";
import { SmallDialog } from "./SmallDialog";
import { addTokens, TokenField } from "./TokenField";

afterEach(cleanup);

describe("addTokens", () => {
  it.each([
    [["Fantasy"], "fantasy, Sci-fi", true, ["Fantasy", "Sci-fi"]],
    [[], "a, b ,, c", true, ["a", "b", "c"]],
    [[], "Smith, John", false, ["Smith, John"]],
    [[], "one\ntwo\r\nONE", false, ["one", "two"]],
    [["x"], "   ", true, ["x"]],
  ])("%j + %j (commas %s)", (values, text, commas, expected) => {
    expect(addTokens(values, text, commas)).toEqual(expected);
  });
});

function Field(props: { initial: string[]; commas?: boolean; onChange?: (values: string[]) => void }) {
  const [values, setValues] = useState(props.initial);
  return (
    <TokenField
      label="Tags"
      values={values}
      suggestions={["Fantasy", "history"]}
      commas={props.commas}
      placeholder="Add a tag"
      onChange={(next) => {
        props.onChange?.(next);
        setValues(next);
      }}
    />
  );
}

describe("TokenField", () => {
  it("adds at a typed comma, ignores a case-insensitive repeat and empties the input", () => {
    const onChange = vi.fn();
    render(<Field initial={["History"]} commas onChange={onChange} />);
    const input = screen.getByLabelText("Tags") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "fantasy, sci" } });
    expect(onChange).toHaveBeenLastCalledWith(["History", "fantasy", "sci"]);
    fireEvent.change(input, { target: { value: "HISTORY" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(input.value).toBe("");
    expect([...document.querySelectorAll("datalist option")].map((o) => o.getAttribute("value"))).toEqual(["Fantasy", "history"]);
  });

  it("takes pasted lines, removes with Backspace and the remove button, adds on blur", () => {
    const onChange = vi.fn();
    render(<Field initial={["a"]} onChange={onChange} />);
    const input = screen.getByLabelText("Tags") as HTMLInputElement;
    fireEvent.paste(input, { clipboardData: { getData: () => "b\nc" } });
    expect(onChange).toHaveBeenLastCalledWith(["a", "b", "c"]);
    fireEvent.keyDown(input, { key: "Backspace" });
    expect(onChange).toHaveBeenLastCalledWith(["a", "b"]);
    fireEvent.click(screen.getByRole("button", { name: "Remove a" }));
    expect(onChange).toHaveBeenLastCalledWith(["b"]);
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: "d" } });
    fireEvent.blur(input);
    expect(onChange).toHaveBeenLastCalledWith(["b", "d"]);
  });

  it("shows its placeholder only while there are no values", () => {
    render(<Field initial={[]} />);
    expect(screen.getByPlaceholderText("Add a tag")).toBeTruthy();
    fireEvent.keyDown(screen.getByLabelText("Tags"), { key: "Enter" });
    cleanup();
    render(<Field initial={["x"]} />);
    expect(screen.queryByPlaceholderText("Add a tag")).toBeNull();
  });
});

describe("SmallDialog", () => {
  it("runs one submit at a time, ignores Esc meanwhile, and keeps a failure's text", async () => {
    const job = deferred();
    const onSubmit = vi.fn(() => job.promise);
    const onClose = vi.fn();
    render(<SmallDialog title="Do it" action="Go" working="Going..." onClose={onClose} onSubmit={onSubmit} />);
    fireEvent.click(screen.getByRole("button", { name: "Go" }));
    fireEvent.click(screen.getByRole("button", { name: "Going..." }));
    fireEvent.keyDown(screen.getByRole("button", { name: "Going..." }), { key: "Escape" });
    expect(onSubmit).toHaveBeenCalledOnce();
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => job.reject(new Error("disk full")));
    expect(screen.getByRole("alert").textContent).toBe("disk full");
    fireEvent.keyDown(screen.getByRole("button", { name: "Go" }), { key: "Escape" });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("closes through onClose after a job that succeeds, and not at all when not ready", async () => {
    const onClose = vi.fn();
    const onSubmit = vi.fn(() => Promise.resolve());
    const { rerender } = render(<SmallDialog title="T" action="Go" working="..." ready={false} onClose={onClose} onSubmit={onSubmit} />);
    fireEvent.submit(screen.getByRole("button", { name: "Go" }).closest("form")!);
    expect(onSubmit).not.toHaveBeenCalled();
    rerender(<SmallDialog title="T" action="Go" working="..." onClose={onClose} onSubmit={onSubmit} />);
    await act(async () => {
      fireEvent.submit(screen.getByRole("button", { name: "Go" }).closest("form")!);
    });
    expect(onSubmit).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
  });
});
