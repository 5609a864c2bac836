import { describe, expect, it } from "vitest";
import type { ChapterEntry, ContentsEntry } from "../types";
import { canTurnBack, currentEntryIndex, nextLinearChapter, pagesLeft, progressOf } from "./readingPlace";

const chapters: ChapterEntry[] = [
  { path: "cover.xhtml", size: 500, linear: false },
  { path: "one.xhtml", size: 1000, linear: true },
  { path: "notes.xhtml", size: 700, linear: false },
  { path: "two.xhtml", size: 3000, linear: true },
];

describe("progressOf", () => {
  it.each([
    ["the first page of the first linear chapter", { chapter: 1, page: 0, pages: 4 }, 250 / 4000],
    ["the last page of the first linear chapter", { chapter: 1, page: 3, pages: 4 }, 1000 / 4000],
    ["a chapter outside the reading order", { chapter: 2, page: 0, pages: 2 }, 1000 / 4000],
    ["the middle of the last chapter", { chapter: 3, page: 1, pages: 3 }, 3000 / 4000],
    ["the last page of the book", { chapter: 3, page: 2, pages: 3 }, 1],
  ])("%s", (_, location, expected) => {
    expect(progressOf(chapters, location)).toBeCloseTo(expected, 10);
  });
});

describe("nextLinearChapter", () => {
  it.each([
    [0, 1, 1],
    [1, 1, 3],
    [3, 1, null],
    [3, -1, 1],
    [1, -1, null],
    [2, -1, 1],
  ] as const)("from %i in direction %i", (from, direction, expected) => {
    expect(nextLinearChapter(chapters, from, direction)).toBe(expected);
  });

  it("decides whether the previous button leads anywhere", () => {
    expect(canTurnBack(chapters, null)).toBe(false);
    expect(canTurnBack(chapters, { chapter: 1, page: 0, pages: 3 })).toBe(false);
    expect(canTurnBack(chapters, { chapter: 1, page: 1, pages: 3 })).toBe(true);
    expect(canTurnBack(chapters, { chapter: 3, page: 0, pages: 3 })).toBe(true);
  });
});

describe("currentEntryIndex", () => {
  const entry = (path: string): ContentsEntry => ({ label: path, path, fragment: "", depth: 0 });
  const contents = [entry("one.xhtml"), entry("one.xhtml"), entry("two.xhtml")];

  it.each([
    ["before any chapter with an entry", 0, null],
    ["the first of a chapter's entries", 1, 0],
    ["a chapter without one takes the earlier chapter's", 2, 0],
    ["a later chapter", 3, 2],
  ])("%s", (_, chapter, expected) => {
    expect(currentEntryIndex(chapters, contents, chapter)).toBe(expected);
  });
});

describe("pagesLeft", () => {
  it("counts two pages per spread, none on the last", () => {
    expect(pagesLeft({ chapter: 0, page: 0, pages: 3 }, 2)).toBe(4);
    expect(pagesLeft({ chapter: 0, page: 0, pages: 3 }, 1)).toBe(2);
    expect(pagesLeft({ chapter: 0, page: 2, pages: 3 }, 2)).toBe(0);
  });
});
