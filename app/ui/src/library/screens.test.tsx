import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Book } from "../api";
import { BookCard, type CardActions } from "./BookCard";
import { BulkBar, type BulkBarProps } from "./BulkBar";
import { CollectionEditor } from "./CollectionEditor";
import { CoverArt } from "./CoverArt";
import { LibraryHero } from "./LibraryHero";
import { RemoveDialog } from "./RemoveDialog";
import { RemovedBooksList } from "./RemovedBooksList";
import { Sidebar, type SidebarProps } from "./Sidebar";
import { TagsDialog } from "./TagsDialog";
import { makeBook } from "./testing";
import { facetCounts } from "./views";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const noActions: CardActions = {
  open: vi.fn(),
  check: vi.fn(),
  star: vi.fn(),
  status: vi.fn(),
  edit: vi.fn(),
  editSeries: vi.fn(),
  saveSeries: vi.fn(),
  moveSeries: vi.fn(),
};

describe("BookCard", () => {
  const cardProps = (book: Book) => ({ book, selected: false, checked: false, selecting: false, row: false, seriesField: null, busy: false, actions: noActions });

  it("passes the click's modifiers and reads as a selection while selecting", () => {
    const actions = { ...noActions, open: vi.fn(), check: vi.fn(), status: vi.fn() };
    const book = makeBook({ id: 4, title: "Dune", files: [], elsewhere: [{ sha256: "a", format: "epub", protection: "drm", size: 1, ready: false }] });
    const { rerender } = render(<BookCard {...cardProps(book)} actions={actions} />);
    fireEvent.click(screen.getByRole("button", { name: "Show details for Dune" }), { ctrlKey: true, shiftKey: true });
    expect(actions.open).toHaveBeenCalledWith(book, { toggle: true, range: true });
    fireEvent.click(screen.getByRole("checkbox", { name: "Select Dune" }), { shiftKey: true });
    expect(actions.check).toHaveBeenCalledWith(book, true);
    fireEvent.change(screen.getByRole("combobox", { name: "Reading status for Dune" }), { target: { value: "finished" } });
    expect(actions.status).toHaveBeenCalledWith(book, "finished");
    expect(screen.getAllByTitle("The file of this book is on another of your devices.")).toHaveLength(1);
    expect(screen.getByTitle("Protected by DRM")).toBeTruthy();
    expect(document.querySelector("article")!.className).toContain("absent");

    rerender(<BookCard {...cardProps(book)} selecting checked actions={actions} />);
    const open = screen.getByRole("button", { name: "Dune" });
    expect(open.getAttribute("aria-pressed")).toBe("true");
  });
});

describe("BookCard without a file here", () => {
  const remote = (ready: boolean) => ({ sha256: "a", format: "epub" as const, protection: "none" as const, size: 1, ready });
  it.each([
    ["a ready file in the account", [remote(true)], "Downloads when you need it"],
    ["a file still uploading", [remote(false)], "The file of this book is on another of your devices."],
    ["no file known anywhere", [], "The file of this book is on another of your devices."],
  ])("%s: the cloud badge reads %s", (_name, elsewhere, title) => {
    render(<BookCard book={makeBook({ id: 4, files: [], elsewhere })} selected={false} checked={false} selecting={false} row={false} seriesField={null} busy={false} actions={noActions} />);
    expect(document.querySelector("article")!.classList.contains("absent")).toBe(true);
    const badge = document.querySelector(".cover-control.cloud")!;
    expect(badge.getAttribute("title")).toBe(title);
    expect(badge.textContent).toBe(title);
  });

  it("a book with a file here has neither the absent look nor a badge", () => {
    render(<BookCard book={makeBook({ id: 4, elsewhere: [remote(true)] })} selected={false} checked={false} selecting={false} row={false} seriesField={null} busy={false} actions={noActions} />);
    expect(document.querySelector("article")!.classList.contains("absent")).toBe(false);
    expect(document.querySelector(".cover-control.cloud")).toBeNull();
  });
});

describe("CoverArt", () => {
  it("shows the typeset cover on the tone when the image does not load", () => {
    const book = makeBook({ id: 8, title: "Kindred", authors: ["Octavia E. Butler"], cover_path: "/lib/covers/missing.jpg" });
    const { container } = render(<CoverArt book={book} />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("src")).toBe("asset://localhost/%2Flib%2Fcovers%2Fmissing.jpg");
    fireEvent.error(img);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector(".cover")!.getAttribute("data-tone")).toBe("2");
    expect(container.textContent).toBe("KindredOctavia E. Butler");
  });

  it("a card shows the card-sized copy of the cover, the details view the cover itself", () => {
    const book = makeBook({ id: 8, cover_path: "/lib/covers/k.jpg" });
    render(<BookCard book={book} selected={false} checked={false} selecting={false} row={false} seriesField={null} busy={false} actions={noActions} />);
    const card = document.querySelector("article img")!;
    expect(card.getAttribute("src")).toBe("asset://localhost/%2Flib%2Fcovers%2Fk.jpg?card=240");
    expect([card.getAttribute("loading"), card.getAttribute("decoding")]).toEqual(["lazy", "async"]);
    const { container } = render(<CoverArt book={book} eager />);
    expect(container.querySelector("img")!.getAttribute("src")).toBe("asset://localhost/%2Flib%2Fcovers%2Fk.jpg");
  });
});

describe("CoverArt on a shelf that changes", () => {
  it("follows the book it shows and lets go of its image when it leaves, also when mounted twice as in strict mode", () => {
    const first = makeBook({ id: 1, cover_path: "/lib/covers/a.jpg" });
    const second = makeBook({ id: 2, cover_path: "/lib/covers/b.jpg" });
    for (const strict of [false, true]) {
      const wrap = (book: typeof first) => (strict ? <StrictMode><CoverArt book={book} card /></StrictMode> : <CoverArt book={book} card />);
      const { container, rerender, unmount } = render(wrap(first));
      const img = container.querySelector("img")!;
      expect(img.getAttribute("src")).toBe("asset://localhost/%2Flib%2Fcovers%2Fa.jpg?card=240");
      rerender(wrap(second));
      expect(container.querySelector("img")).toBe(img);
      expect(img.getAttribute("src")).toBe("asset://localhost/%2Flib%2Fcovers%2Fb.jpg?card=240");
      unmount();
      expect(img.hasAttribute("src")).toBe(false);
    }
  });
});

describe("LibraryHero", () => {
  const books = Array.from({ length: 20 }, (_, i) => makeBook({ id: i + 1, title: `T${i + 1}`, status: [5, 9, 17].includes(i + 1) ? "reading" : "none" }));

  it("shows 12 spines with the reading books first, and a pick button", () => {
    render(<LibraryHero title="All books" books={books} compact={false} busy={false} onOpen={vi.fn()} onPick={vi.fn()} />);
    const spines = [...document.querySelectorAll(".spine")].map((spine) => spine.getAttribute("title"));
    expect(spines).toEqual(["T5", "T9", "T17", "T1", "T2", "T3", "T4", "T6", "T7", "T8", "T10", "T11"]);
    expect(screen.getByText("20 books, 3 in progress")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Pick one for me" })).toBeTruthy();
  });

  it.each([
    ["one book", [makeBook({ id: 1 })], false],
    ["a compact hero", books, true],
  ])("has no pick button for %s", (_name, shown, compact) => {
    render(<LibraryHero title="x" books={shown} compact={compact} busy={false} onOpen={vi.fn()} onPick={vi.fn()} />);
    expect(screen.queryByRole("button", { name: "Pick one for me" })).toBeNull();
  });
});

describe("Sidebar", () => {
  const base = (books: Book[], extra: Partial<SidebarProps> = {}): SidebarProps => ({
    books,
    facets: facetCounts(books),
    marks: [],
    collections: [],
    disabled: false,
    active: { kind: "all" },
    onSelect: vi.fn(),
    onCreateCollection: vi.fn(),
    onSettings: vi.fn(),
    account: undefined,
    server: undefined,
    onAccountDialog: vi.fn(),
    update: null,
    onUpdate: vi.fn(),
    ...extra,
  });

  it("lists 50 authors until Show all, and remembers the open groups", () => {
    const books = Array.from({ length: 51 }, (_, i) => makeBook({ id: i + 1, authors: [`Author ${i + 1}`] }));
    const { unmount } = render(<Sidebar {...base(books)} />);
    const toggle = screen.getByText("Authors").closest("button")!;
    expect(toggle.textContent).toBe("Authors51");
    fireEvent.click(toggle);
    expect(localStorage.getItem("lekta.sidebar-open")).toBe("author");
    const group = toggle.parentElement!;
    expect(group.querySelectorAll("[data-cloth]")).toHaveLength(50);
    fireEvent.click(screen.getByText("Show all 51 authors"));
    expect(group.querySelectorAll("[data-cloth]")).toHaveLength(51);
    expect(screen.queryByText("Show all 51 authors")).toBeNull();
    unmount();
    render(<Sidebar {...base(books)} />);
    expect(screen.getByText("Show all 51 authors")).toBeTruthy();
  });

  it("orders collections with digits as text, marks the current view and counts", () => {
    const books = [makeBook({ id: 1, starred: true }), makeBook({ id: 2 })];
    const onSelect = vi.fn();
    const collections = [
      { id: 1, name: "List 2", book_ids: [] },
      { id: 2, name: "list 10", book_ids: [1, 2] },
    ];
    render(<Sidebar {...base(books, { collections, onSelect, active: { kind: "collection", id: 2 } })} />);
    const names = [...document.querySelectorAll('[data-cloth] .nav-label')].map((label) => label.textContent);
    expect(names.slice(-2)).toEqual(["list 10", "List 2"]);
    expect(screen.getByRole("button", { current: "page" }).textContent).toBe("list 102");
    expect(screen.getByTitle("Starred").textContent).toBe("Starred1");
    fireEvent.click(screen.getByTitle("Unread"));
    expect(onSelect).toHaveBeenCalledWith({ kind: "status", status: "none" });
  });
});

describe("BulkBar", () => {
  const books = [makeBook({ id: 1, starred: true, status: "reading" }), makeBook({ id: 2, status: "finished" })];
  const collections = [
    { id: 1, name: "Desk", book_ids: [1] },
    { id: 2, name: "Shelf", book_ids: [1, 2] },
    { id: 3, name: "Bag", book_ids: [] },
  ];
  const props = (extra: Partial<BulkBarProps> = {}): BulkBarProps => ({
    books,
    hidden: 1,
    collections,
    shownCollection: collections[0],
    circles: [],
    busy: false,
    sendLabel: "Send to e-reader",
    sendShortLabel: "Send",
    onEdit: vi.fn(),
    onNewCollection: vi.fn(),
    onTags: vi.fn(),
    onSend: vi.fn(),
    onSaveCopies: vi.fn(),
    onRemove: vi.fn(),
    onShare: vi.fn(),
    onClear: vi.fn(),
    ...extra,
  });

  it("offers the take-out first, disables a collection holding every book, stars all when some are not", () => {
    const onEdit = vi.fn();
    render(<BulkBar {...props({ onEdit })} />);
    expect(screen.getByText("1 not shown here")).toBeTruthy();
    const star = screen.getByRole("button", { name: "Star selected books" });
    expect(star.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(star);
    expect(onEdit).toHaveBeenLastCalledWith({ starred: true });
    const status = screen.getByRole("combobox", { name: "Reading status for selected books" }) as HTMLSelectElement;
    expect(status.selectedOptions[0].textContent).toBe("Status");
    const menu = screen.getByRole("combobox", { name: "Collection for selected books" }) as HTMLSelectElement;
    const options = [...menu.options].slice(1).map((o) => [o.textContent, o.disabled]);
    expect(options).toEqual([
      ['Take out of "Desk"', false],
      ['Add to "Shelf"', true],
      ['Add to "Bag"', false],
      ["New collection...", false],
    ]);
    fireEvent.change(menu, { target: { value: "take-out" } });
    expect(onEdit).toHaveBeenLastCalledWith({ remove_from_collection: 1 }, 'Took 2 books out of "Desk".');
    fireEvent.change(menu, { target: { value: "add:3" } });
    expect(onEdit).toHaveBeenLastCalledWith({ add_to_collection: 3 }, 'Added 2 books to "Bag".');
    expect(menu.value).toBe("");
  });
});

describe("TagsDialog", () => {
  it("completes the last typed item with a suggestion and saves typed and marked tags", async () => {
    const onSave = vi.fn(() => Promise.resolve());
    const onClose = vi.fn();
    const books = [makeBook({ id: 1, tags: ["Old", "Keep"] }), makeBook({ id: 2, tags: ["Old"] })];
    render(<TagsDialog books={books} tagNames={["Fantasy", "Old"]} onClose={onClose} onSave={onSave} />);
    const save = screen.getByRole("button", { name: "Save tags" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    const field = screen.getByRole("combobox");
    fireEvent.change(field, { target: { value: "new one," } });
    const suggestions = [...document.querySelectorAll("datalist option")].map((o) => o.getAttribute("value"));
    expect(suggestions).toEqual(["new one, Fantasy", "new one, Old"]);
    fireEvent.change(field, { target: { value: "new one, Fantasy" } });
    expect(screen.getByRole("button", { name: "Remove tag Old" }).textContent).toBe("Old 2");
    fireEvent.click(screen.getByRole("button", { name: "Remove tag Old" }));
    await act(async () => fireEvent.click(save));
    expect(onSave).toHaveBeenCalledWith({ add_tags: ["new one", "Fantasy"], remove_tags: ["Old"] });
    expect(onClose).toHaveBeenCalled();
  });

  it("keeps the dialog open with the error when saving fails", async () => {
    const onClose = vi.fn();
    render(<TagsDialog books={[makeBook({ id: 1 })]} tagNames={[]} onClose={onClose} onSave={() => Promise.reject("database error: full")} />);
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "x" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save tags" })));
    expect(screen.getByRole("alert").textContent).toBe("database error: full");
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("RemoveDialog", () => {
  it("asks in the singular and still points to Removed books", () => {
    render(<RemoveDialog books={[makeBook({ id: 1, title: "Dune" })]} hidden={1} onClose={vi.fn()} onRemove={vi.fn()} />);
    expect(screen.getByRole("heading").textContent).toBe("Remove 1 book from Lekta?");
    expect(screen.getByText("1 of these is not shown in the current view.")).toBeTruthy();
    expect(screen.getByText("You can bring them back in the settings, under Removed books.", { exact: false })).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Cancel");
  });
});

describe("CollectionEditor", () => {
  const books = [makeBook({ id: 1, title: "Dune" }), makeBook({ id: 2, title: "Emma" })];

  it("refuses a blank name and saves a trimmed name with books hidden by the search", async () => {
    const onSave = vi.fn(() => Promise.resolve());
    const onClose = vi.fn();
    render(<CollectionEditor collection={null} initial={[2]} books={books} onClose={onClose} onSave={onSave} onDelete={vi.fn()} />);
    const name = screen.getByPlaceholderText("Weekend reading");
    fireEvent.change(name, { target: { value: "   " } });
    fireEvent.submit(name.closest("form")!);
    expect(screen.getByRole("alert").textContent).toBe("Give this collection a name before saving.");
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("checkbox", { name: /Dune/ }));
    fireEvent.change(screen.getByPlaceholderText("Search titles, authors, series or tags"), { target: { value: "dune" } });
    expect(screen.getByText("2 selected · 1 shown")).toBeTruthy();
    fireEvent.change(name, { target: { value: "  Beach  " } });
    await act(async () => fireEvent.submit(name.closest("form")!));
    expect(onSave).toHaveBeenCalledWith({ name: "Beach", book_ids: [2, 1] });
    expect(onClose).toHaveBeenCalled();
  });

  it("asks before deleting and shows a failure in its error line", async () => {
    const onDelete = vi.fn(() => Promise.reject("not found: collection 4"));
    render(
      <CollectionEditor collection={{ id: 4, name: "Desk", book_ids: [] }} initial={[]} books={[]} onClose={vi.fn()} onSave={vi.fn()} onDelete={onDelete} />,
    );
    expect(screen.getByText("No books yet. You can save an empty collection and add books later.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Delete collection" }));
    expect(screen.getByRole("heading", { name: 'Delete "Desk"?' })).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete collection only" })));
    expect(screen.getByRole("alert").textContent).toBe("not found: collection 4");
  });
});

describe("RemovedBooksList", () => {
  it("shows 8 of 12 entries until expanded, and no authors part when there are none", async () => {
    const removed = Array.from({ length: 12 }, (_, i) => ({
      uuid: `u${i}`,
      title: `Gone ${i}`,
      authors: i === 0 ? [] : ["Ann", "Bo"],
      removed_at: 1_700_000_000,
    }));
    const onRestore = vi.fn(() => Promise.resolve());
    const load = vi.fn(() => Promise.resolve(removed));
    render(<RemovedBooksList books={[]} busy={false} onRestore={onRestore} onError={vi.fn()} load={load} />);
    await screen.findByText("Gone 0");
    expect(screen.getAllByRole("listitem")).toHaveLength(8);
    expect(screen.getByText("removed on November 14, 2023")).toBeTruthy();
    expect(screen.getAllByText("Ann, Bo · removed on November 14, 2023")).toHaveLength(7);
    fireEvent.click(screen.getByRole("button", { name: "Show 4 more" }));
    expect(screen.getAllByRole("listitem")).toHaveLength(12);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Restore Gone 3" })));
    expect(onRestore).toHaveBeenCalledWith(["u3"]);
    expect(load).toHaveBeenCalledTimes(2);
  });
});
