import { describe, expect, it } from "vitest";
import type { Book } from "../api";
import { makeBook } from "../library/testing";
import { shelfEntries, type Whose } from "./shelfEntries";
import { makeCopy, makeShelf } from "./testing";

const titles = (entries: { title: string }[]) => entries.map((entry) => entry.title);

describe("shelfEntries merging", () => {
  it.each([
    // case, first book, second book, one entry
    ["case", ["Dune", "Frank Herbert"], ["DUNE", "frank herbert"], true],
    ["Unicode composition", ["Café", "Zoë Ng"], ["Cafe\u0301", "Zoe\u0308 Ng"], true],
    ["runs of white space", ["The  Hobbit ", "J. R. R. Tolkien"], ["The Hobbit", " J. R.  R. Tolkien"], true],
    ["another first author", ["Dune", "Frank Herbert"], ["Dune", "Brian Herbert"], false],
    ["initials spaced otherwise", ["The Hobbit", "J. R. R. Tolkien"], ["The Hobbit", "J.R.R. Tolkien"], false],
  ])("two library books apart in %s", (_case, [t1, a1], [t2, a2], one) => {
    const library = [makeBook({ id: 1, title: t1, authors: [a1] }), makeBook({ id: 2, title: t2, authors: [a2] })];
    expect(shelfEntries(makeShelf(), library, "", "all").others).toHaveLength(one ? 1 : 2);
  });

  it("takes the shared one of two library books of one title as the entry's own book", () => {
    const library = [makeBook({ id: 1, title: "Dune", authors: ["Frank Herbert"] }), makeBook({ id: 2, title: "dune", authors: ["Frank Herbert"] }), makeBook({ id: 3, title: "DUNE", authors: ["Frank Herbert"] })];
    const [entry] = shelfEntries(makeShelf({ mine: ["uuid-2", "uuid-3"] }), library, "", "all").others;
    expect(entry.own?.id).toBe(2);
    expect(entry.shared).toBe(true);
    const [unshared] = shelfEntries(makeShelf(), library, "", "all").others;
    expect([unshared.own?.id, unshared.shared]).toEqual([1, false]);
  });

  it("joins a copy to the library book of its title and first author, and orders the copies by state", () => {
    const copies = [
      makeCopy({ key: "a", owner: "m-cy", state: "lent" }),
      makeCopy({ key: "b", owner: "m-ben", state: "asked" }),
      makeCopy({ key: "c", owner: "m-cy", state: "free", title: "DUNE" }),
      makeCopy({ key: "d", owner: "m-ben", state: "free" }),
      makeCopy({ key: "e", owner: "m-ben", state: "reading" }),
      makeCopy({ key: "f", owner: "m-ben", state: "yours" }),
    ];
    const { others } = shelfEntries(makeShelf({ books: copies }), [makeBook({ id: 1, title: "Dune", authors: ["Frank Herbert"] })], "", "all");
    expect(others).toHaveLength(1);
    expect(others[0].own?.id).toBe(1);
    expect(others[0].copies.map((copy) => copy.key)).toEqual(["f", "c", "d", "b", "e", "a"]);
  });
});

describe("shelfEntries series", () => {
  const series = (name: string, positions: (number | null)[]) =>
    positions.map((position, i) => makeCopy({ key: `${name}${i}`, title: `${name} ${i}`, series: [name, position] }));

  it.each([
    // positions, missing numbers
    [[1, 2.5, 4], [2, 3]],
    [[3, null], [1, 2]],
    [[1, 100], Array.from({ length: 98 }, (_, i) => i + 2)],
    [[1, 101], []],
    [[null, null], []],
  ])("positions %j miss %j", (positions, missing) => {
    const { sections } = shelfEntries(makeShelf({ books: series("Foundation", positions) }), [], "", "all");
    expect(sections).toHaveLength(1);
    expect(sections[0].missing).toEqual(missing);
  });

  it("sorts sections by name and their titles by position, those without one last", () => {
    const books = [...series("Zeta", [2, null, 1]), ...series("alpha", [1, 2])];
    const { sections } = shelfEntries(makeShelf({ books }), [], "", "all");
    expect(sections.map((s) => [s.name, titles(s.titles)])).toEqual([
      ["alpha", ["alpha 0", "alpha 1"]],
      ["Zeta", ["Zeta 2", "Zeta 0", "Zeta 1"]],
    ]);
  });

  it.each([
    // search, sections shown, other books shown
    ["", ["Dune"], ["Emma", "Solaris"]],
    ["dune", ["Dune"], []],
    ["solaris", [], ["Solaris"]],
    ["lem cycle", [], []],
    ["messiah", ["Dune"], []],
  ])("a one-title series stays among the other books, where its series is not searched: %j", (search, sections, others) => {
    const books = [
      makeCopy({ key: "d1", title: "Dune", series: ["Dune", 1] }),
      makeCopy({ key: "d2", title: "Dune Messiah", series: ["Dune", 2] }),
      makeCopy({ key: "s", title: "Solaris", authors: ["Stanisław Lem"], series: ["Lem cycle", 1] }),
      makeCopy({ key: "e", title: "Emma", authors: ["Jane Austen"] }),
    ];
    const shelf = shelfEntries(makeShelf({ books }), [], search, "all");
    expect(shelf.sections.map((s) => s.name)).toEqual(sections);
    expect(titles(shelf.others)).toEqual(others);
    if (search === "messiah") expect(titles(shelf.sections[0].titles)).toEqual(["Dune Messiah"]);
  });

  it("finds a section's titles by the series name", () => {
    const books = [makeCopy({ key: "d1", title: "A", series: ["Dune", 1] }), makeCopy({ key: "d2", title: "B", series: ["dune", 2] })];
    const { sections } = shelfEntries(makeShelf({ books }), [], "DUNE", "all");
    expect(titles(sections[0].titles)).toEqual(["A", "B"]);
  });
});

describe("shelfEntries whose books", () => {
  const library: Book[] = [makeBook({ id: 1, title: "Mine only" }), makeBook({ id: 2, title: "Both", authors: ["Ann"] })];
  const books = [makeCopy({ key: "t", title: "Theirs only" }), makeCopy({ key: "b", title: "Both", authors: ["Ann"] }), makeCopy({ key: "y", title: "Zed", state: "yours" })];

  it.each([
    // choice, titles shown
    ["all", ["Zed", "Both", "Mine only", "Theirs only"]],
    ["theirs", ["Zed", "Both", "Theirs only"]],
    ["mine", ["Both", "Mine only"]],
  ] as [Whose, string[]][])("%s, with the borrowed copies first", (whose, shown) => {
    expect(titles(shelfEntries(makeShelf({ books }), library, "", whose).others)).toEqual(shown);
  });
});
