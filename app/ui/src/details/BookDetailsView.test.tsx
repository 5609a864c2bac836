import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Book } from "../api";
import { makeBook } from "../library/testing";
import { BookDetailsView, type BookDetailsViewProps } from "./BookDetailsView";
import { SeriesEditor } from "./SeriesEditor";

afterEach(cleanup);

const row = [makeBook({ id: 1, title: "One" }), makeBook({ id: 2, title: "Two" }), makeBook({ id: 3, title: "Three" })];

function view(book: Book, over: Partial<BookDetailsViewProps> = {}) {
  const props: BookDetailsViewProps = {
    book,
    busy: false,
    row,
    series: [],
    tagSuggestions: [],
    from: null,
    covered: false,
    hidden: false,
    sendLabel: "Send to e-reader",
    onClose: vi.fn(),
    onOpen: vi.fn(),
    onStar: vi.fn(),
    onEdit: vi.fn(),
    onRead: vi.fn(),
    onDownload: vi.fn(),
    onSend: vi.fn(),
    onSaveCopy: vi.fn(),
    onSetSeries: vi.fn(),
    onStatus: vi.fn(),
    onRate: vi.fn(),
    onView: vi.fn(),
    onChange: vi.fn(),
    ...over,
  };
  render(<BookDetailsView {...props} />);
  return props;
}

describe("BookDetailsView", () => {
  it("steps through the row with the arrow keys and shows its place", () => {
    const props = view(row[1]);
    expect(screen.getByText("2 of 3")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Previous book" }).title).toBe("One (←)");
    fireEvent.keyDown(window, { key: "ArrowRight" });
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(vi.mocked(props.onOpen).mock.calls.map(([b]) => b.id)).toEqual([3, 1]);
  });

  it("does nothing past the ends of the row, and shows no place for a row of one", () => {
    const props = view(row[2], { row: [row[0], row[2]] });
    expect((screen.getByRole("button", { name: "Next book" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(props.onOpen).not.toHaveBeenCalled();
    cleanup();
    view(row[0], { row: [row[0]] });
    expect(screen.queryByText(/ of /)).toBeNull();
  });

  it("closes once on Esc, but Esc in an editor only closes the editor and covered views ignore keys", () => {
    const covered = view(row[0], { covered: true });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(covered.onClose).not.toHaveBeenCalled();
    cleanup();
    const props = view(row[0]);
    fireEvent.click(screen.getByRole("button", { name: "One" }));
    const title = screen.getByRole("textbox", { name: "Title" });
    fireEvent.keyDown(title, { key: "ArrowRight" });
    fireEvent.keyDown(title, { key: "Escape" });
    expect(props.onOpen).not.toHaveBeenCalled();
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledOnce();
  });

  it("disables Send without any file, and sends each tag change at once", () => {
    const props = view(makeBook({ id: 1, files: [], tags: ["Sea"] }), { tagSuggestions: ["Sea", "Night"] });
    expect((screen.getByRole("button", { name: "Send to e-reader" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("The file of this book is on another of your devices.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Edit tags" }));
    const input = screen.getByLabelText("Tags");
    fireEvent.change(input, { target: { value: "sea, Night," } });
    expect(props.onChange).toHaveBeenCalledWith({ tags: ["Sea", "Night"] });
  });

  it("steps forward to a later book of the series shelf and shows positions", () => {
    const series = [makeBook({ id: 7, series: "S", series_index: 1 }), makeBook({ id: 8, series: "S", series_index: 2.5 }), makeBook({ id: 9, series: "S" })];
    const props = view(series[0], { series, row: [series[0]] });
    expect(screen.getByRole("group", { name: "Books in S" }).textContent).toContain("2.5");
    expect(screen.getByRole("group", { name: "Books in S" }).textContent).toContain("–");
    fireEvent.click(screen.getByRole("button", { name: "Open Book 9" }));
    expect(vi.mocked(props.onOpen).mock.calls[0][0].id).toBe(9);
    expect(screen.getByRole("button", { name: "S, book 1" })).toBeTruthy();
  });
});

describe("SeriesEditor", () => {
  const book = makeBook({ id: 1, title: "T", series: "Saga", series_index: 2 });

  it("sends nothing on Enter with unchanged texts, and the typed texts when changed", () => {
    const onSave = vi.fn();
    const onClose = vi.fn();
    render(<SeriesEditor book={book} input="position" onSave={onSave} onClose={onClose} />);
    const position = screen.getByLabelText("Position of T in its series") as HTMLInputElement;
    expect(document.activeElement).toBe(position);
    fireEvent.keyDown(position, { key: "Enter" });
    expect(onSave).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledWith(true);
    cleanup();
    render(<SeriesEditor book={book} input="series" onSave={onSave} onClose={onClose} />);
    fireEvent.change(screen.getByLabelText("Position of T in its series"), { target: { value: "2,5" } });
    fireEvent.keyDown(screen.getByLabelText("Series of T"), { key: "Enter" });
    expect(onSave).toHaveBeenCalledWith("Saga", "2,5");
  });

  it("saves and moves with the down arrow in a list row", () => {
    const onSave = vi.fn();
    const onMove = vi.fn();
    render(<SeriesEditor book={book} input="position" onSave={onSave} onClose={vi.fn()} onMove={onMove} />);
    const position = screen.getByLabelText("Position of T in its series");
    fireEvent.change(position, { target: { value: "3" } });
    fireEvent.keyDown(position, { key: "ArrowDown" });
    expect(onSave).toHaveBeenCalledWith("Saga", "3");
    expect(onMove).toHaveBeenCalledWith(1);
  });
});
