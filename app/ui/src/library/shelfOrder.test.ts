import { describe, expect, it } from "vitest";
import type { Book } from "../api";
import { placeTexts, searchTextOf, TextOrder } from "./shelfOrder";
import { makeBook } from "./testing";
import { compareBooks, compareNames, filterBooks, searchNarrows, searchWords, sortKeys, type View } from "./views";

const ids = (books: readonly Book[]) => books.map((book) => book.id);

// Names that collate in ways a plain comparison gets wrong: accents and case ignored, runs of
// digits as numbers, empty and blank titles, ligatures and letters outside Latin.
const trickyTitles = ["Émile", "emile", "EMILE", "Zoë", "zoe", "Book 10", "Book 2", "book 2", "Book 02", "", " ", "Ä", "a", "æther", "Aether", "Straße", "strasse", "東京", "Ωmega", "co-op", "coop", "Vol. 9", "vol 9", "10", "9"];
const trickyAuthors = [["Émile Zola"], ["emile zola"], [], ["B", "A"], ["A", "B"], ["Ägir"], ["agir"], [""]];
const trickySeries = ["Vol 2", "vol 2", "Vol 10", "Émile", "", null];
// Times in one form, whose code units give the collation's order, and others that do not.
const times = ["2026-01-02 08:00:00", "2026-01-02 08:00:00", "2025-12-31 23:59:59", "2026-01-02 8:00:00", "", "2026-01-10 00:00:00"];
const oddTimes = [...times, "2026-01-02 08:00:00Z", "2026-01-02 08:00:00z", "2026-01-02T08:00:00", "Ärz", "arz"];

function trickyBooks(count: number, offset = 0, addedAt = times): Book[] {
  return Array.from({ length: count }, (_, i) => {
    const n = i + offset;
    return makeBook({
      id: (n * 7919) % 1009,
      title: trickyTitles[n % trickyTitles.length],
      authors: trickyAuthors[n % trickyAuthors.length],
      series: trickySeries[n % trickySeries.length],
      series_index: n % 5 === 0 ? null : (n % 4) + (n % 3) * 0.5,
      added_at: addedAt[n % addedAt.length],
      rating: n % 7 === 0 ? null : n % 6,
      tags: n % 2 ? ["Émigré", "sea"] : [],
      starred: n % 3 === 0,
    });
  });
}

const plainly = (books: readonly Book[], sort: (typeof sortKeys)[number]) => [...books].sort(compareBooks(sort));

describe("filterBooks orders as compareBooks does", () => {
  const books = trickyBooks(300);
  it.each(sortKeys)("%s", (sort) => {
    expect(ids(filterBooks(books, { kind: "all" }, "", sort))).toEqual(ids(plainly(books, sort)));
  });

  it.each(sortKeys)("%s, with a search and a view", (sort) => {
    const view: View = { kind: "starred" };
    const expected = plainly(books, sort).filter((b) => b.starred && b.metadata.tags.includes("sea"));
    expect(ids(filterBooks(books, view, "SEA", sort))).toEqual(ids(expected));
  });

  it.each(sortKeys)("%s, with times whose code units misorder them and ids named twice", (sort) => {
    // The books named twice come first, with the same times and later titles.
    const twice = trickyBooks(30, 0, oddTimes).map((book) => ({ ...book, metadata: { ...book.metadata, title: `zzz ${book.metadata.title}` } }));
    const books = [...twice, ...trickyBooks(90, 0, oddTimes)];
    const named = (list: readonly Book[]) => list.map((book) => `${book.id} ${book.metadata.title}`);
    expect(named(filterBooks(books, { kind: "all" }, "", sort))).toEqual(named(plainly(books, sort)));
  });

  // Borrowed books have ids below zero; an id beyond 2^31 either way is ordered another way.
  it.each([[[-7, 12, -1, 0, 3, 2 ** 31 - 1, -(2 ** 31) + 1]], [[2 ** 31, 4, -2, -(2 ** 31)]]])("recent, with ids %j", (idList) => {
    const books = idList.map((id, i) => makeBook({ id, title: `Book ${i}`, added_at: times[i % 3] }));
    expect(ids(filterBooks(books, { kind: "all" }, "", "recent"))).toEqual(ids(plainly(books, "recent")));
  });

  it("keeps the order right when a later list adds, drops and renames books", () => {
    const first = trickyBooks(200);
    filterBooks(first, { kind: "all" }, "", "title");
    const later = [...trickyBooks(190, 5), makeBook({ id: 5000, title: "Book 3" }), makeBook({ id: 5001, title: "émile" })];
    for (const sort of sortKeys) expect(ids(filterBooks(later, { kind: "all" }, "", sort))).toEqual(ids(plainly(later, sort)));
  });

  it("an earlier list sorted again after a later one still orders right", () => {
    const earlier = trickyBooks(60);
    filterBooks(earlier, { kind: "all" }, "", "title");
    filterBooks(trickyBooks(40, 17), { kind: "all" }, "", "recent");
    for (const sort of sortKeys) expect(ids(filterBooks(earlier, { kind: "all" }, "", sort))).toEqual(ids(plainly(earlier, sort)));
  });
});

describe("filterBooks finds the books whose own search text holds every word", () => {
  // Books whose texts, laid end to end, would hold words that none of them holds alone.
  const seams = [
    makeBook({ id: 2001, title: "Harbour", tags: ["sea"] }),
    makeBook({ id: 2002, title: "Lord of Light", authors: ["Zelazny"] }),
    makeBook({ id: 2003, title: "", authors: [], tags: [] }),
    makeBook({ id: 2004, title: "ight", tags: ["sea"] }),
  ];
  const books = [...seams, ...trickyBooks(120), makeBook({ id: 2005, title: "Last", tags: ["end"] })];
  const searches = ["sealord", "zelazny", "lightight", "light ight", "sea", "harbour", "last end", "end", "e", "émi sea", "book 2", "vol", "東京", "zzz", "a a", "ß"];
  const views: View[] = [{ kind: "all" }, { kind: "starred" }, { kind: "tag", name: "SEA" }];
  it.each(searches)("%j", (search) => {
    const words = searchWords(search);
    for (const view of views) {
      for (const sort of sortKeys) {
        const inView = filterBooks(books, view, "", sort);
        const expected = inView.filter((book) => words.every((word) => searchTextOf(book).includes(word)));
        expect(ids(filterBooks(books, view, search, sort)), `${view.kind} ${sort}`).toEqual(ids(expected));
      }
    }
  });
});

describe("TextOrder", () => {
  const compareSigns = (ranks: ReadonlyMap<string, number>, texts: readonly string[]) => {
    for (const a of texts) {
      for (const b of texts) expect(Math.sign(ranks.get(a)! - ranks.get(b)!), `${a} / ${b}`).toBe(Math.sign(compareNames(a, b)));
    }
  };

  // The first texts are placed by the order itself, or on a worker thread and taken over.
  const firstPlacings: [string, (order: TextOrder, texts: string[]) => void][] = [
    ["here", (order, texts) => void order.ranks(texts)],
    ["elsewhere", (order, texts) => order.adopt(placeTexts([...new Set(texts)], compareNames))],
  ];

  describe.each(firstPlacings)("with the first texts placed %s", (_how, placeFirst) => {
    it.each([false, true])("places texts as the collation orders them, equal texts on one place, also when texts are added later (code units likely: %s)", (codeUnitsLikely) => {
      const order = new TextOrder(compareNames, codeUnitsLikely);
      const first = trickyTitles.slice(0, 20);
      placeFirst(order, first);
      compareSigns(order.ranks(first), first);
      const all = [...trickyTitles, "Book 3", "ÉMILE"];
      compareSigns(order.ranks(all), all);
      // Fewer texts than placed: each still compares as the collation says.
      const fewer = trickyTitles.slice(3, 12);
      compareSigns(order.ranks(fewer), fewer);
    });
  });
});

describe("a search grown by a keystroke", () => {
  const cases: [string, string, boolean][] = [
    ["", "a", true],
    ["ring", "rings", true],
    ["ring", "ring lord", true],
    ["ring lord", "lord ring", true],
    ["ring", "rin", false],
    ["ring lord", "ring", false],
    ["ring", "ri ng", false],
    ["  Ring ", "RINGS", true],
  ];
  it.each(cases)("%j to %j narrows: %s", (before, after, narrows) => {
    expect(searchNarrows(searchWords(before), searchWords(after))).toBe(narrows);
  });

  it("finds the same books from the earlier result as from the whole list", () => {
    const books = trickyBooks(120);
    const earlier = filterBooks(books, { kind: "all" }, "e", "series");
    for (const search of ["em", "emi sea", "sea e", "zoe"]) {
      expect(searchNarrows(["e"], searchWords(search))).toBe(true);
      expect(filterBooks(books, { kind: "all" }, search, "series", [], earlier)).toEqual(filterBooks(books, { kind: "all" }, search, "series"));
    }
  });

  it("finds the same books from an earlier result of a few books as from the whole list", () => {
    const books = trickyBooks(240);
    const view: View = { kind: "starred" };
    const earlier = filterBooks(books, view, "zo", "author");
    for (const search of ["zoe", "zoë", "zo sea", "sea zo"]) {
      expect(filterBooks(books, view, search, "author", [], earlier)).toEqual(filterBooks(books, view, search, "author"));
    }
  });
});
