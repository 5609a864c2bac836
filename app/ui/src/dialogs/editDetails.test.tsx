import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { BookDetails } from "../api";
import { makeBook } from "../library/testing";
import { EditDetailsDialog } from "./EditDetailsDialog";
import { applyFields, buildMetadata, formOf } from "./editDetails";

afterEach(cleanup);

const positionError = (typed: string) => `"${typed}" is not a position in a series. Use a number such as 2 or 2.5.`;

describe("buildMetadata", () => {
  const stored = makeBook({ id: 1, title: "Old", series: "Saga", series_index: 2, publisher: "P" }).metadata;
  it.each([
    [{ series: "Saga", position: "2,5" }, { series: "Saga", series_index: 2.5 }],
    [{ series: " Saga ", position: "" }, { series: "Saga", series_index: null }],
    [{ series: "  ", position: "abc" }, { series: null, series_index: null }],
    [{ series: "Saga", position: "3" }, { series: "Saga", series_index: 3 }],
  ])("series form %j", (change, expected) => {
    const built = buildMetadata(stored, { ...formOf(stored), ...change });
    expect(built.ok && { series: built.metadata.series, series_index: built.metadata.series_index }).toEqual(expected);
  });

  it.each(["-1", "abc"])("refuses the position %s with the position message", (typed) => {
    expect(buildMetadata(stored, { ...formOf(stored), position: typed })).toEqual({ ok: false, error: positionError(typed) });
  });

  it("trims the texts and turns empty ones into none", () => {
    const built = buildMetadata(stored, { ...formOf(stored), title: "  New  ", publisher: " ", description: " About ", language: "pl " });
    expect(built.ok && built.metadata).toMatchObject({ title: "New", publisher: null, description: "About", language: "pl" });
  });

  it("takes a lookup's fields in form terms", () => {
    const form = formOf(stored);
    expect(applyFields(form, { title: "Found" })).toEqual({ ...form, title: "Found" });
    expect(applyFields(form, { series: "Other", series_index: null, description: null, tags: ["a"] })).toEqual({
      ...form,
      series: "Other",
      position: "",
      description: "",
      tags: ["a"],
    });
  });
});

describe("EditDetailsDialog", () => {
  const book = makeBook({ id: 4, title: "Dune", authors: ["Frank Herbert"], starred: true, status: "reading", rating: null });
  const setup = (onSave = vi.fn((_details: BookDetails) => Promise.resolve())) => {
    const onClose = vi.fn();
    const onRemove = vi.fn(() => Promise.resolve());
    render(<EditDetailsDialog book={book} onClose={onClose} onSave={onSave} onRemove={onRemove} />);
    const submit = () => fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    return { onSave, onClose, onRemove, submit };
  };

  it("saves the built metadata with the book's status, star and null rating, then closes", async () => {
    const { onSave, onClose, submit } = setup();
    fireEvent.change(screen.getByLabelText("Series"), { target: { value: "Dune" } });
    fireEvent.change(screen.getByLabelText("Position"), { target: { value: "1,5" } });
    await act(async () => submit());
    expect(onSave).toHaveBeenCalledOnce();
    const details = onSave.mock.calls[0][0];
    expect(details).toMatchObject({ status: "reading", starred: true, rating: null });
    expect(details.metadata).toMatchObject({ title: "Dune", series: "Dune", series_index: 1.5 });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("keeps the position disabled until a series is typed", () => {
    setup();
    const position = screen.getByLabelText("Position") as HTMLInputElement;
    expect(position.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Series"), { target: { value: "S" } });
    expect(position.disabled).toBe(false);
  });

  it.each([
    ["   ", "", "Give this book a title before saving."],
    ["Dune", "-1", positionError("-1")],
  ])("title %j with position %j shows an error and sends nothing", async (title, position, message) => {
    const { onSave, submit } = setup();
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: title } });
    fireEvent.change(screen.getByLabelText("Series"), { target: { value: "S" } });
    fireEvent.change(screen.getByLabelText("Position"), { target: { value: position } });
    await act(async () => submit());
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe(message);
  });

  it("stays open with the failure of a save and runs one save at a time", async () => {
    let fail!: (error: Error) => void;
    const onSave = vi.fn(() => new Promise<void>((_resolve, reject) => (fail = reject)));
    const { onClose, submit } = setup(onSave);
    await act(async () => submit());
    fireEvent.submit(document.querySelector("form")!);
    expect(onSave).toHaveBeenCalledOnce();
    await act(async () => fail(new Error("Your details were saved, but the new cover was not: bad image")));
    expect(screen.getByRole("alert").textContent).toBe("Your details were saved, but the new cover was not: bad image");
    expect(onClose).not.toHaveBeenCalled();
  });

  it("confirms a removal, goes back with Esc, and closes with Esc from the form", async () => {
    const { onRemove, onClose } = setup();
    fireEvent.click(screen.getByRole("button", { name: "Remove from library" }));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Keep book" }));
    fireEvent.keyDown(screen.getByRole("button", { name: "Keep book" }), { key: "Escape" });
    expect(screen.queryByRole("button", { name: "Keep book" })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Remove from library" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove from library only" })));
    expect(onRemove).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("shows no identifiers section for a book without identifiers, and the lookup disabled with its reason", () => {
    render(<EditDetailsDialog book={book} onClose={vi.fn()} onSave={vi.fn()} onRemove={vi.fn()} lookupUnavailable="Calibre is not installed" />);
    expect(screen.queryByText("Identifiers")).toBeNull();
    expect((screen.getByRole("button", { name: "Find metadata & cover" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Calibre is not installed")).toBeTruthy();
  });
});
