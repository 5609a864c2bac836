import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ReadingPosition } from "../../api";
import { Reader } from "./Reader";
import { bookApi, bookRecord, CountingPaginator, makeBook, type MadeBook } from "./testing";

vi.mock("./Paginator", async () => ({ Paginator: (await import("./testing")).CountingPaginator }));

afterEach(() => {
  cleanup();
  localStorage.clear();
  CountingPaginator.made = [];
});

// 143 characters: four pages of 40 at the default size.
const one =
  `<p>${"a".repeat(90)}</p><p><a id="to-note" href="two.xhtml#note">note</a> <a id="web" href="https://example.org/x">web</a> ` +
  `<a id="here-link" href="#here">here</a></p><p id="here">${"b".repeat(40)}</p>`;
// 89 characters, the note from offset 80: three pages.
const two = `<p>${"c".repeat(80)}</p><p id="note">The note.</p>`;

function sampleBook(): MadeBook {
  return makeBook(
    [
      { name: "cover.xhtml", body: "<p>Cover</p>", linear: false },
      { name: "one.xhtml", body: one },
      { name: "notes.xhtml", body: "<p>Aside</p>", linear: false },
      { name: "two.xhtml", body: two },
    ],
    [
      ["One", "one.xhtml"],
      ["Two", "two.xhtml"],
      ["Aside", "notes.xhtml"],
    ],
  );
}

function open(book: MadeBook = sampleBook(), record = bookRecord(), before?: (served: ReturnType<typeof bookApi>) => void) {
  const served = bookApi(book);
  before?.(served);
  const host = {
    onClose: vi.fn(),
    onPosition: vi.fn<(position: ReadingPosition) => void>(),
    onFinished: vi.fn(),
    onError: vi.fn<(text: string) => void>(),
  };
  const view = render(<Reader book={record} covered={false} {...host} api={served.api} />);
  const folio = () => view.container.querySelector(".reader-folio")!.textContent;
  const paginator = () => CountingPaginator.made[0];
  const key = (key: string, extra: object = {}) => fireEvent.keyDown(window, { key, ...extra });
  const clickOn = (selector: string) => {
    paginator().pointAt(selector);
    fireEvent.click(view.container.querySelector(".reader-text")!);
  };
  const offsets = () => host.onPosition.mock.calls.map(([p]) => `${p.chapter.replace("OEBPS/", "")}@${p.offset}`);
  return { ...served, ...host, view, folio, paginator, key, clickOn, offsets, book };
}

async function opened(book?: MadeBook, record = bookRecord(), before?: (served: ReturnType<typeof bookApi>) => void) {
  const reader = open(book, record, before);
  await waitFor(() => expect(reader.folio()).not.toBe(""));
  return reader;
}

describe("opening a book", () => {
  it("shows the first page of the first linear chapter in a frame without scripts, without reporting it", async () => {
    const reader = await opened();
    expect(reader.api.openBook).toHaveBeenCalledWith(3);
    expect(reader.folio()).toMatch(/^3 pages left in this chapter\d+%$/);
    const { sizes } = reader.book.opened;
    const share = sizes["OEBPS/one.xhtml"] / 4 / (sizes["OEBPS/one.xhtml"] + sizes["OEBPS/two.xhtml"]);
    expect(screen.getByRole("progressbar", { name: "Read so far" }).getAttribute("aria-valuenow")).toBe(String(Math.floor(share * 100)));
    const frame = reader.view.container.querySelector("iframe")!;
    expect(frame.getAttribute("sandbox")).toBe("allow-same-origin");
    expect(frame.title).toBe("Vessels of Glass");
    expect(frame.tabIndex).toBe(-1);
    expect(frame.classList.contains("turning")).toBe(false);
    expect(reader.paginator().shown[0]).toContain('<base href="book://localhost/7/OEBPS/one.xhtml">');
    expect(reader.onPosition).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Previous page" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("dialog", { name: "Reading Vessels of Glass" })).toBeTruthy();
    // The next linear chapter is prepared in the background.
    await waitFor(() => expect(reader.reads).toEqual(["OEBPS/nav.xhtml", "OEBPS/one.xhtml", "OEBPS/two.xhtml"]));
  });

  it.each([
    ["half read", { chapter: "OEBPS/two.xhtml", offset: 85, progress: 0.5 }, "Last page of this chapter"],
    ["read to the end", { chapter: "OEBPS/two.xhtml", offset: 85, progress: 0.995 }, "3 pages left in this chapter"],
    ["in a chapter the book no longer has", { chapter: "OEBPS/gone.xhtml", offset: 85, progress: 0.5 }, "3 pages left in this chapter"],
  ])("places a book %s without reporting the place", async (_, position, folio) => {
    const reader = await opened(undefined, bookRecord({ position }));
    expect(reader.folio()).toContain(folio);
    expect(reader.onPosition).not.toHaveBeenCalled();
  });

  it("keeps a saved offset as the place until the page is turned", async () => {
    const reader = await opened(undefined, bookRecord({ position: { chapter: "OEBPS/one.xhtml", offset: 57, progress: 0.2 } }));
    reader.clickOn("#here-link");
    await waitFor(() => expect(screen.getByRole("button", { name: "Back to where you were" })).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Back to where you were" }));
    await waitFor(() => expect(reader.offsets()).toEqual(["one.xhtml@80", "one.xhtml@40"]));
  });

  it("drops the opening's results when the reader was closed meanwhile", async () => {
    let answer: (value: unknown) => void = () => {};
    const reader = open(undefined, bookRecord(), (served) =>
      served.api.openBook.mockImplementation(() => new Promise((resolve) => (answer = resolve)) as never),
    );
    reader.key("Escape");
    expect(reader.onClose).toHaveBeenCalledTimes(1);
    await act(async () => answer(reader.book.opened));
    // The contents document is still read, but no chapter is prepared or shown.
    expect(reader.reads).toEqual(["OEBPS/nav.xhtml"]);
    expect(reader.paginator().shown).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each<[string, (book: MadeBook, served: ReturnType<typeof bookApi>) => void, string]>([
    ["the open command fails", (_, s) => s.api.openBook.mockRejectedValue("book 3 not found"), "book 3 not found"],
    ["the contents cannot be read", (_, s) => s.failing.add("OEBPS/nav.xhtml"), "archive error: No such file"],
    ["the first chapter cannot be read", (_, s) => s.failing.add("OEBPS/one.xhtml"), "archive error: No such file"],
    [
      "no chapter is readable",
      (book) => {
        book.opened.opf = book.opened.opf.replace(/<itemref[^>]*>/g, "");
      },
      "This EPUB has no readable chapters.",
    ],
  ])("shows the failure panel when %s", async (_, spoil, text) => {
    const book = sampleBook();
    const served = bookApi(book);
    spoil(book, served);
    const onClose = vi.fn();
    render(<Reader book={bookRecord()} covered={false} onClose={onClose} onPosition={vi.fn()} onFinished={vi.fn()} onError={vi.fn()} api={served.api} />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("This book could not be opened.");
    expect(alert.textContent).toContain(text);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("turning pages", () => {
  it("walks through the linear chapters and reports every place, skipping the others", async () => {
    const reader = await opened();
    for (let i = 0; i < 3; i++) reader.key("ArrowRight");
    reader.key("ArrowRight");
    await waitFor(() => expect(reader.offsets()).toHaveLength(4));
    expect(reader.offsets()).toEqual(["one.xhtml@40", "one.xhtml@80", "one.xhtml@120", "two.xhtml@0"]);
    expect(reader.folio()).toContain("2 pages left in this chapter");
    reader.key("ArrowLeft");
    await waitFor(() => expect(reader.offsets()).toHaveLength(5));
    expect(reader.offsets()[4]).toBe("one.xhtml@120");
    expect(reader.folio()).toContain("Last page of this chapter");
    // Each chapter was fetched and prepared once.
    expect(reader.reads.filter((path) => path === "OEBPS/one.xhtml")).toHaveLength(1);
  });

  it("opens the end panel after the last page and marks the book finished from there", async () => {
    const reader = await opened(undefined, bookRecord({ position: { chapter: "OEBPS/two.xhtml", offset: 85, progress: 0.9 } }));
    fireEvent.click(screen.getByRole("button", { name: "Next page" }));
    const end = screen.getByRole("group", { name: "The end" });
    expect(end.textContent).toContain("You have reached the end of Vessels of Glass.");
    expect(document.activeElement?.textContent).toBe("Mark as finished");
    fireEvent.click(screen.getByRole("button", { name: "Mark as finished" }));
    expect(reader.onFinished).toHaveBeenCalledTimes(1);
    expect(reader.onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Close the reader" }));
    expect(reader.onClose).toHaveBeenCalledTimes(1);
  });

  it("offers only closing at the end of a finished book", async () => {
    await opened(undefined, bookRecord({ status: "finished", position: { chapter: "OEBPS/two.xhtml", offset: 85, progress: 0.9 } }));
    fireEvent.keyDown(window, { key: "PageDown" });
    expect(screen.queryByRole("button", { name: "Mark as finished" })).toBeNull();
    expect(document.activeElement?.textContent).toBe("Close the book");
  });

  it("does nothing backwards on the first page of the first linear chapter", async () => {
    const reader = await opened();
    reader.key("ArrowLeft");
    reader.key(" ", { shiftKey: true });
    await act(async () => {});
    expect(reader.onPosition).not.toHaveBeenCalled();
    expect(reader.paginator().shown).toHaveLength(1);
  });

  it("tells the host when a later chapter cannot be read, stays, and tries again on the next turn", async () => {
    const reader = await opened(undefined, bookRecord({ position: { chapter: "OEBPS/one.xhtml", offset: 130, progress: 0.3 } }), (served) =>
      served.failing.add("OEBPS/two.xhtml"),
    );
    // The failed preparation in the background goes unnoticed.
    await waitFor(() => expect(reader.reads).toContain("OEBPS/two.xhtml"));
    expect(reader.onError).not.toHaveBeenCalled();
    reader.key("ArrowRight");
    await waitFor(() => expect(reader.onError).toHaveBeenCalledWith("archive error: No such file"));
    expect(reader.folio()).toContain("Last page of this chapter");
    expect(reader.view.container.querySelector("iframe")!.classList.contains("turning")).toBe(false);
    reader.failing.clear();
    reader.key("ArrowRight");
    await waitFor(() => expect(reader.offsets()).toEqual(["two.xhtml@0"]));
    expect(reader.reads.filter((path) => path === "OEBPS/two.xhtml")).toHaveLength(3);
  });

  it("turns one page for one long wheel gesture, and none while a panel is open", async () => {
    const reader = await opened();
    const root = screen.getByRole("dialog");
    for (let i = 0; i < 6; i++) fireEvent.wheel(root, { deltaY: 15 });
    expect(reader.offsets()).toEqual(["one.xhtml@40"]);
    fireEvent.click(screen.getByRole("button", { name: "Text and paper" }));
    for (let i = 0; i < 6; i++) fireEvent.wheel(root, { deltaY: -300 });
    expect(reader.offsets()).toEqual(["one.xhtml@40"]);
  });
});

describe("keys", () => {
  it("leave the page alone while covered, and Space on a button belongs to the button", async () => {
    const reader = await opened();
    reader.view.rerender(
      <Reader book={bookRecord()} covered={true} onClose={reader.onClose} onPosition={reader.onPosition} onFinished={vi.fn()} onError={vi.fn()} api={reader.api} />,
    );
    reader.key("ArrowRight");
    reader.key("Escape");
    expect(reader.onPosition).not.toHaveBeenCalled();
    expect(reader.onClose).not.toHaveBeenCalled();
    reader.view.rerender(
      <Reader book={bookRecord()} covered={false} onClose={reader.onClose} onPosition={reader.onPosition} onFinished={vi.fn()} onError={vi.fn()} api={reader.api} />,
    );
    const next = screen.getByRole("button", { name: "Next page" });
    expect(fireEvent.keyDown(next, { key: " " })).toBe(true);
    expect(reader.onPosition).not.toHaveBeenCalled();
    expect(fireEvent.keyDown(next, { key: "ArrowRight" })).toBe(false);
    expect(reader.offsets()).toEqual(["one.xhtml@40"]);
  });

  it("step the text size, keep the first character on the page and store the look", async () => {
    const reader = await opened();
    reader.key("ArrowRight");
    reader.key("=", { ctrlKey: true });
    // 35 characters a page at 1.3: offset 40 is now on the second page of five.
    expect(reader.folio()).toContain("3 pages left in this chapter");
    expect(JSON.parse(localStorage.getItem("lekta.reader")!).scale).toBe(1.3);
    for (let i = 0; i < 6; i++) reader.key("+", { metaKey: true });
    expect(JSON.parse(localStorage.getItem("lekta.reader")!).scale).toBe(1.9);
    for (let i = 0; i < 9; i++) reader.key("-", { ctrlKey: true });
    expect(JSON.parse(localStorage.getItem("lekta.reader")!).scale).toBe(0.85);
    // A relayout reports nothing.
    expect(reader.offsets()).toEqual(["one.xhtml@40"]);
  });

  it("Escape closes the open panel first, then the reader", async () => {
    const reader = await opened();
    fireEvent.click(screen.getByRole("button", { name: "Contents" }));
    expect(screen.getByRole("navigation", { name: "Contents" })).toBeTruthy();
    reader.key("Escape");
    expect(screen.queryByRole("navigation", { name: "Contents" })).toBeNull();
    expect(reader.onClose).not.toHaveBeenCalled();
    reader.key("Escape");
    reader.key("Escape");
    expect(reader.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("links, contents and Back", () => {
  it("follows a link into another chapter to its fragment and comes back", async () => {
    const reader = await opened();
    reader.key("ArrowRight");
    reader.key("ArrowRight");
    reader.clickOn("#to-note");
    await waitFor(() => expect(reader.offsets()).toEqual(["one.xhtml@40", "one.xhtml@80", "two.xhtml@80"]));
    expect(reader.folio()).toContain("Last page of this chapter");
    fireEvent.click(screen.getByRole("button", { name: "Back to where you were" }));
    await waitFor(() => expect(reader.offsets()).toHaveLength(4));
    expect(reader.offsets()[3]).toBe("one.xhtml@80");
    expect(screen.queryByRole("button", { name: "Back to where you were" })).toBeNull();
  });

  it("moves within the chapter for a link that is only a fragment", async () => {
    const reader = await opened();
    reader.clickOn("#here-link");
    await waitFor(() => expect(reader.offsets()).toEqual(["one.xhtml@80"]));
    expect(reader.paginator().shown).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Back to where you were" })).toBeTruthy();
  });

  it("hands links out of the book to the system and reports their failure", async () => {
    const reader = await opened();
    reader.clickOn("#web");
    expect(reader.api.openLink).toHaveBeenCalledWith("https://example.org/x");
    reader.api.openLink.mockRejectedValueOnce("no handler for https");
    reader.clickOn("#web");
    await waitFor(() => expect(reader.onError).toHaveBeenCalledWith("no handler for https"));
    reader.clickOn("p");
    expect(reader.api.openLink).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("button", { name: "Back to where you were" })).toBeNull();
  });

  it("goes to contents entries without offering Back, and reports no place in chapters outside the reading order", async () => {
    const reader = await opened();
    fireEvent.click(screen.getByRole("button", { name: "Contents" }));
    const nav = screen.getByRole("navigation", { name: "Contents" });
    expect(nav.querySelector("[aria-current]")?.textContent).toBe("One");
    fireEvent.click(screen.getByRole("button", { name: "Two" }));
    await waitFor(() => expect(reader.offsets()).toEqual(["two.xhtml@0"]));
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(screen.queryByRole("button", { name: "Back to where you were" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Contents" }));
    fireEvent.click(screen.getByRole("button", { name: "Aside" }));
    await waitFor(() => expect(reader.paginator().shown).toHaveLength(3));
    expect(reader.offsets()).toEqual(["two.xhtml@0"]);
    // From outside the reading order, the next page turn leads to the next linear chapter.
    reader.key("ArrowRight");
    await waitFor(() => expect(reader.offsets()).toEqual(["two.xhtml@0", "two.xhtml@0"]));
  });

  it("has no contents to open when the book has none", async () => {
    await opened(makeBook([{ name: "only.xhtml", body: "<p>Just this.</p>" }]));
    expect(screen.getByRole("button", { name: "Contents" })).toHaveProperty("disabled", true);
  });
});

describe("the chapter frame", () => {
  it("gets a hostile chapter only as prepared: no script, no handler, no script address", async () => {
    const reader = await opened(
      makeBook([
        {
          name: "evil.xhtml",
          body: `<p onclick="parent.stolen=1">Text</p><script>parent.stolen=2</script><a href="javascript:parent.stolen=3">x</a><iframe srcdoc="&lt;script&gt;parent.stolen=4&lt;/script&gt;"/>`,
        },
      ]),
    );
    const html = reader.paginator().shown[0];
    expect(html).toContain("script-src 'none'");
    expect(html).not.toMatch(/<script|onclick|javascript:|iframe/i);
  });
});

describe("the look panel", () => {
  it("changes typeface and paper at once and stores them", async () => {
    await opened();
    fireEvent.click(screen.getByRole("button", { name: "Text and paper" }));
    fireEvent.click(screen.getByRole("button", { name: "Night" }));
    fireEvent.click(screen.getByRole("button", { name: "Sans" }));
    expect(screen.getByRole("dialog").getAttribute("data-paper")).toBe("night");
    expect(screen.getByRole("button", { name: "Night" }).getAttribute("aria-pressed")).toBe("true");
    expect(JSON.parse(localStorage.getItem("lekta.reader")!)).toEqual({ scale: 1.15, font: "sans", paper: "night" });
    for (let i = 0; i < 4; i++) fireEvent.click(screen.getByRole("button", { name: "Larger text" }));
    expect(screen.getByRole("button", { name: "Larger text" })).toHaveProperty("disabled", true);
  });
});
