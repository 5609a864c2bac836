import { describe, expect, it } from "vitest";
import type { Book } from "../api";
import { makeBook } from "./testing";
import { clothOf, facetCounts, filterBooks, librarySummary, toneOf, viewKey, type SortKey, type View } from "./views";

const ids = (books: Book[]) => books.map((book) => book.id);

describe("filterBooks: views and search", () => {
  const books = [
    makeBook({ id: 1, title: "The Lord of the Rings", authors: ["J. R. R. Tolkien"], tags: ["Fantasy"], starred: true }),
    makeBook({ id: 2, title: "Ringworld", authors: ["Larry Niven"], series: "Ringworld", status: "reading" }),
    makeBook({ id: 3, title: "Dune", authors: ["frank herbert"], description: "ring tolk", tags: ["SF"] }),
    makeBook({ id: 4, title: "Dune Messiah", authors: ["Frank Herbert"], series: "dune", status: "finished" }),
  ];
  const collections = [{ id: 7, name: "Desk", book_ids: [3, 4] }];
  const cases: [string, View, string, number[]][] = [
    ["all books", { kind: "all" }, "", [1, 2, 3, 4]],
    ["starred", { kind: "starred" }, "", [1]],
    ["a status", { kind: "status", status: "reading" }, "", [2]],
    ["an author in other capitals", { kind: "author", name: "Frank Herbert" }, "", [3, 4]],
    ["a series ignoring case", { kind: "series", name: "DUNE" }, "", [4]],
    ["a tag ignoring case", { kind: "tag", name: "fantasy" }, "", [1]],
    ["a collection", { kind: "collection", id: 7 }, "", [3, 4]],
    ["a missing collection", { kind: "collection", id: 8 }, "", []],
    ["two word parts from title and author", { kind: "all" }, "  TOLK   ring ", [1]],
    ["a word only in the description", { kind: "all" }, "tolk", [1]],
    ["a series word", { kind: "all" }, "ringworld", [2]],
    ["search inside a view", { kind: "author", name: "frank herbert" }, "messiah", [4]],
  ];
  it.each(cases)("%s", (_name, view, search, expected) => {
    expect(ids(filterBooks(books, view, search, "title", collections)).sort()).toEqual(expected);
  });
});

describe("filterBooks: sorting", () => {
  const books = [
    makeBook({ id: 1, title: "b", added_at: "2026-01-02 08:00:00", series: "Vol 10", rating: 3, authors: ["Zed"] }),
    makeBook({ id: 2, title: "A", added_at: "2026-01-02 08:00:00", series: "Vol 2", series_index: 2, authors: ["anna"] }),
    makeBook({ id: 3, title: "c", added_at: "2026-01-03 08:00:00", rating: 5, authors: ["Bob"] }),
    makeBook({ id: 4, title: "Ä", added_at: "2025-12-31 23:59:59", series: "vol 2", series_index: 1, authors: ["Anna"] }),
    makeBook({ id: 5, title: "d", added_at: "2025-12-31 23:59:59", series: "Vol 2", authors: ["Bob"] }),
  ];
  const cases: [SortKey, number[]][] = [
    // equal times: the higher id first
    ["recent", [3, 2, 1, 5, 4]],
    // case and accents ignored; equal titles by id
    ["title", [2, 4, 1, 3, 5]],
    ["author", [2, 4, 3, 5, 1]],
    // unrated counts as 0; ties by title
    ["rating", [3, 1, 2, 4, 5]],
    // Vol 2 before Vol 10; a missing index after the numbered ones; no series last
    ["series", [4, 2, 5, 1, 3]],
  ];
  it.each(cases)("%s", (sort, expected) => {
    expect(ids(filterBooks(books, { kind: "all" }, "", sort))).toEqual(expected);
  });
});

describe("facetCounts", () => {
  it("counts distinct values per book, keeps capital variants apart, sorts by name order", () => {
    const books = [
      makeBook({ id: 1, authors: ["Ursula Le Guin", "ursula le guin"], tags: ["b", "b", ""], series: "S 10" }),
      makeBook({ id: 2, authors: ["Ursula Le Guin"], tags: ["A"], series: "S 2" }),
      makeBook({ id: 3, authors: ["Zoe", "Ursula Le Guin"], tags: ["a"], series: "S 2" }),
    ];
    expect(facetCounts(books)).toEqual({
      authors: [
        ["Ursula Le Guin", 3],
        ["ursula le guin", 1],
        ["Zoe", 1],
      ],
      series: [
        ["S 2", 2],
        ["S 10", 1],
      ],
      tags: [
        ["A", 1],
        ["a", 1],
        ["b", 1],
      ],
    });
  });
});

describe("clothOf and viewKey", () => {
  const cases: [View, string, string][] = [
    [{ kind: "all" }, "green", "all:"],
    [{ kind: "starred" }, "ochre", "starred:"],
    [{ kind: "status", status: "none" }, "teal", "status:none"],
    [{ kind: "status", status: "want_to_read" }, "blue", "status:want_to_read"],
    [{ kind: "status", status: "reading" }, "rust", "status:reading"],
    [{ kind: "status", status: "finished" }, "plum", "status:finished"],
    [{ kind: "collection", id: 9 }, "plum", "collection:9"],
    [{ kind: "circle", id: "c1", circle: "family" }, "family", "circle:c1"],
    [{ kind: "circle", id: "c2", circle: "friends" }, "friends", "circle:c2"],
    // "ab": (97*31 + 98) mod 9973 = 3105, 3105 mod 6 = 3
    [{ kind: "tag", name: "AB" }, "plum", "tag:AB"],
    [{ kind: "author", name: "ab" }, "plum", "author:ab"],
    // "é" is 233: 233 mod 6 = 5
    [{ kind: "series", name: "É" }, "teal", "series:É"],
  ];
  it.each(cases)("%j", (view, cloth, key) => {
    expect(clothOf(view)).toBe(cloth);
    expect(viewKey(view)).toBe(key);
  });

  it("wraps the hash at 9973 and tones keep the id's sign", () => {
    // A long name whose hash passes the modulus many times must still give a list entry.
    expect(["green", "blue", "rust", "plum", "ochre", "teal"]).toContain(clothOf({ kind: "tag", name: "x".repeat(500) }));
    expect([toneOf(0), toneOf(7), toneOf(-7)]).toEqual([0, 1, -1]);
  });
});

describe("librarySummary", () => {
  const withStatuses = (...statuses: Book["status"][]) => statuses.map((status, i) => makeBook({ id: i + 1, status }));
  const cases: [string, Book[], string][] = [
    ["no books", [], "No books"],
    ["one book", withStatuses("none"), "1 book"],
    ["all finished", withStatuses("finished", "finished", "finished", "finished"), "4 books"],
    ["all reading", withStatuses("reading", "reading"), "2 books"],
    ["mixed", withStatuses("reading", "finished", "none", "none"), "4 books, 1 in progress, 1 finished"],
  ];
  it.each(cases)("%s", (_name, books, text) => {
    expect(librarySummary(books)).toBe(text);
  });
});
