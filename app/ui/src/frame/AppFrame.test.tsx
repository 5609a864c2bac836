import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { deferred, makeBook } from "../library/testing";
import { AppFrame } from "./AppFrame";
import { FrameStore } from "./frameStore";
import { fakeApi, memoryStorage, settle } from "./testing";

afterEach(cleanup);

const library = () => ({
  books: [
    makeBook({ id: 1, title: "Dune", authors: ["Frank Herbert"], status: "reading" }),
    makeBook({ id: 2, title: "Emma", authors: ["Jane Austen"], tags: ["Classic"] }),
    makeBook({ id: 3, title: "Kindred", authors: ["Octavia E. Butler"], starred: true }),
  ],
  collections: [{ id: 4, name: "Desk", book_ids: [2] }],
});

async function renderFrame(overrides = {}, books = library()) {
  const { api, calls } = fakeApi(books, overrides);
  const store = new FrameStore(api, false, () => memoryStorage());
  render(<AppFrame store={store} />);
  await act(settle);
  calls.length = 0;
  return { store, calls };
}

/** Lets the given number of animation frames pass. */
const frames = (count: number) =>
  act(
    () =>
      new Promise<void>((resolve) => {
        const step = (left: number) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
        step(count);
      }),
  );

const cardTitles = () => [...document.querySelectorAll("article .card-title")].map((t) => t.textContent);

describe("AppFrame", () => {
  it("shows the shelf, filters by search and the sidebar, and switches to the list layout", async () => {
    await renderFrame();
    expect(cardTitles()).toEqual(["Kindred", "Emma", "Dune"]);
    expect(document.querySelector("h1")!.textContent).toBe("All books");
    fireEvent.change(screen.getByPlaceholderText("Search"), { target: { value: "austen" } });
    expect(cardTitles()).toEqual(["Emma"]);
    fireEvent.change(screen.getByPlaceholderText("Search"), { target: { value: "zzz" } });
    expect(screen.getByText('No results for "zzz"')).toBeTruthy();
    fireEvent.click(screen.getByText("Clear search"));
    fireEvent.click(screen.getByTitle("Desk"));
    expect(cardTitles()).toEqual(["Emma"]);
    expect(document.querySelector(".app")!.getAttribute("data-cloth")).toBe("ochre");
    fireEvent.click(screen.getByTitle("List"));
    expect(document.querySelector(".book-list")).not.toBeNull();
  });

  it("selects with ⌘A, edits through the bulk bar and clears with Esc", async () => {
    const { calls } = await renderFrame();
    fireEvent.keyDown(window, { key: "a", ctrlKey: true });
    expect(screen.getByText("3 selected")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByLabelText("Star selected books"));
      await settle();
    });
    expect(calls).toEqual(['edit_books [[1,2,3],{"starred":true}]']);
    expect(screen.getByLabelText("Unstar selected books")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByText("3 selected")).toBeNull();
  });

  it("gives the focus back to the card's open button when the details view closes", async () => {
    window.matchMedia ??= ((query: string) => ({ matches: query.includes("reduce"), media: query })) as never;
    await renderFrame();
    const openButton = (title: string) => document.querySelector<HTMLElement>(`article[data-book] .card-open[aria-label="Show details for ${title}"]`)!;
    for (const close of [() => fireEvent.keyDown(window, { key: "Escape" }), () => fireEvent.click(screen.getByLabelText("Close book"))]) {
      fireEvent.click(openButton("Emma"));
      await act(settle);
      expect(document.querySelector(".book-details")).not.toBeNull();
      await act(async () => {
        close();
        await settle();
      });
      expect(document.querySelector(".book-details")).toBeNull();
      expect(document.activeElement).toBe(openButton("Emma"));
    }
  });

  it("removes through the dialog and offers Undo in the message toast", async () => {
    const { calls } = await renderFrame();
    fireEvent.click(screen.getByLabelText("Select Emma"));
    fireEvent.click(screen.getByText("Remove"));
    await act(async () => {
      fireEvent.click(screen.getByText("Remove from library only"));
      await settle();
    });
    expect(calls).toContain("remove_books [[2]]");
    expect(cardTitles()).toEqual(["Kindred", "Dune"]);
    expect(screen.getByText("Removed 1 book from the library. No files were deleted.")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByText("Undo"));
      await settle();
    });
    expect(calls).toContain('restore_books [["uuid-2"]]');
    expect(screen.getByText("1 book is back.")).toBeTruthy();
  });

  it("shows the drop target, and that an import runs while busy", async () => {
    const dialog = deferred<null>();
    const { store } = await renderFrame({ openDialog: () => dialog.promise });
    act(() => store.setDragging(true));
    expect(screen.getByText("Drop to add to your library")).toBeTruthy();
    await act(async () => {
      fireEvent.click(document.querySelector(".add-books")!);
      await settle();
    });
    expect(screen.getByText("Wait for the current import to finish")).toBeTruthy();
    await act(async () => {
      dialog.resolve(null);
      await settle();
    });
  });

  it("shows the empty library, and the failed load with Try again", async () => {
    await renderFrame({}, { books: [], collections: [] });
    expect(screen.getByText("Add your first books")).toBeTruthy();
    expect(screen.getByText("Choose files")).toBeTruthy();
    cleanup();

    let attempts = 0;
    const { calls } = await renderFrame({
      listBooks: () => (attempts++ === 0 ? Promise.reject("database error: unable to open database file") : Promise.resolve(library().books)),
    });
    expect(screen.getByText("Your library could not be opened")).toBeTruthy();
    expect(document.querySelector("[role=alert]")!.textContent).toContain("database error: unable to open database file");
    await act(async () => {
      fireEvent.click(screen.getByText("Try again"));
      await settle();
    });
    expect(calls).toContain("list_books");
    expect(cardTitles()).toEqual(["Kindred", "Emma", "Dune"]);
  });

  it("keeps only the cards near the view of a large shelf; the arrow keys and a Shift range reach the others", async () => {
    const many = Array.from({ length: 400 }, (_, i) => makeBook({ id: i + 1, title: `Book ${String(i + 1).padStart(3, "0")}` }));
    await renderFrame({}, { books: many, collections: [] });
    fireEvent.change(screen.getByLabelText("Sort by"), { target: { value: "title" } });
    const cards = () => document.querySelectorAll("article.book-card").length;
    expect(cards()).toBeGreaterThan(0);
    expect(cards()).toBeLessThan(50);

    fireEvent.click(screen.getByLabelText("Select Book 001"));
    act(() => (document.querySelector("article[data-book='1'] .card-open") as HTMLElement).focus());
    for (let step = 0; step < 20; step++) {
      await act(async () => {
        fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
      });
    }
    expect(document.activeElement!.closest("article")!.getAttribute("data-book")).toBe("21");
    expect(cards()).toBeLessThan(50);
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    });
    expect(document.activeElement!.closest("article")!.getAttribute("data-book")).toBe("20");

    fireEvent.click(screen.getByLabelText("Select Book 020"), { shiftKey: true });
    expect(screen.getByText("20 selected")).toBeTruthy();
    expect(document.querySelector("article[data-book='1']")).toBeNull();
  }, 30000);

  it("draws a new order's cards in view first and the rows kept ready once it has painted; a new listing in the same order keeps every card", async () => {
    const many = Array.from({ length: 400 }, (_, i) => makeBook({ id: i + 1, title: `Book ${String(i + 1).padStart(3, "0")}` }));
    const shelf = { books: many, collections: [] };
    const { store } = await renderFrame({}, shelf);
    const cards = () => document.querySelectorAll("article.book-card").length;
    await frames(2);
    const ready = cards();

    fireEvent.change(screen.getByLabelText("Sort by"), { target: { value: "title" } });
    expect(cardTitles()[0]).toBe("Book 001");
    expect(cards()).toBeGreaterThan(0);
    expect(cards()).toBeLessThan(ready);
    await frames(2);
    expect(cards()).toBe(ready);

    const removed: Node[] = [];
    const watch = new MutationObserver((changes) => changes.forEach((change) => removed.push(...change.removedNodes)));
    watch.observe(document.querySelector(".shelf-rows")!, { childList: true, subtree: true });
    shelf.books = many.map((book) => (book.id === 1 ? { ...book, starred: true } : book));
    await act(async () => {
      store.requestReload();
      await settle();
    });
    await frames(2);
    watch.disconnect();
    expect(removed.filter((node) => node instanceof Element && (node.matches("article") || node.querySelector("article")))).toEqual([]);
    expect(cards()).toBe(ready);
    expect(document.querySelector("article[data-book='1'] .star")!.getAttribute("aria-pressed")).toBe("true");
  });

  it("places the rows by their own layout's heights after a change between grid and list", async () => {
    await renderFrame();
    const tops = () => [...document.querySelectorAll<HTMLElement>(".shelf-row")].map((row) => row.style.top);
    expect(tops()).toEqual(["0px", "290px", "580px"]);
    fireEvent.click(screen.getByTitle("List"));
    await frames(2);
    expect(tops()).toEqual(["0px", "56px", "112px"]);
    fireEvent.click(screen.getByTitle("Grid"));
    await frames(2);
    expect(tops()).toEqual(["0px", "290px", "580px"]);
  });

  it("counts a large library's facets once its first shelf has painted, and every later listing at once", async () => {
    const authors = ["Ada Byron", "Frank Herbert", "Jane Austen"];
    const books = Array.from({ length: 1200 }, (_, i) => makeBook({ id: i + 1, title: `Book ${i + 1}`, authors: [authors[i % 3]] }));
    const shelf = { books, collections: [] };
    const { store } = await renderFrame({}, shelf);
    const authorCount = () => document.querySelector(".nav-group-toggle .nav-count")!.textContent;
    expect(document.querySelectorAll("article.book-card").length).toBeGreaterThan(0);
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(authorCount()).toBe("3");

    shelf.books = [...books, makeBook({ id: 1201, title: "Kindred", authors: ["Octavia E. Butler"] })];
    await act(async () => {
      store.requestReload();
      await settle();
    });
    expect(authorCount()).toBe("4");
  });

  it("edits a series in the list's series cells, stepping down the positions with the arrow keys", async () => {
    const { calls } = await renderFrame();
    fireEvent.click(screen.getByTitle("List"));
    fireEvent.click(screen.getByLabelText("Add Kindred to a series"));
    const series = screen.getByLabelText("Series of Kindred") as HTMLInputElement;
    expect(document.activeElement).toBe(series);
    fireEvent.change(series, { target: { value: "Patternist" } });
    fireEvent.change(screen.getByLabelText("Position of Kindred in its series"), { target: { value: "1" } });
    await act(async () => {
      fireEvent.keyDown(screen.getByLabelText("Position of Kindred in its series"), { key: "ArrowDown" });
      await settle();
    });
    expect(calls).toEqual(['set_series [3,"Patternist",1]']);
    expect(document.activeElement).toBe(screen.getByLabelText("Position of Emma in its series"));
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
      await settle();
    });
    expect(document.activeElement).toBe(screen.getByLabelText("Add Emma to a series"));
    expect(screen.getByLabelText("Edit series of Kindred: Patternist, book 1")).toBeTruthy();
  });

  it("loads the covers of the first screenful at once and the others as they come near, the header's spines with them", async () => {
    const covered = Array.from({ length: 8 }, (_, i) => makeBook({ id: i + 1, title: `Book ${i + 1}`, cover_path: `/covers/${i + 1}.jpg` }));
    await renderFrame({}, { books: covered, collections: [] });
    await frames(2);
    const loading = [...document.querySelectorAll("article[data-book] img")].map((img) => img.getAttribute("loading"));
    expect(loading.slice(0, 2)).toEqual(["eager", "eager"]);
    expect(loading.at(-1)).toBe("lazy");
    // The spines of the header show the cards' own copies: one request and one picture for both.
    const sources = (css: string) => [...document.querySelectorAll(css)].map((img) => img.getAttribute("src"));
    const cards = sources("article[data-book] img");
    expect(sources(".hero-spines img").slice(0, cards.length)).toEqual(cards);
  });
});
