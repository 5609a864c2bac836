// Where the reader stands in the book: the location on the page, the share of the book read,
// the chapters page turns step over, and the contents entry that belongs to a chapter.
import type { ChapterEntry, ContentsEntry } from "../types";

export interface ReaderLocation {
  /** Index into the chapters. */
  chapter: number;
  /** 0-based page of that chapter. */
  page: number;
  /** Pages of that chapter at the current layout. */
  pages: number;
}

/** The share of the book read up to the end of the location's page, 0 … 1, counted in linear chapters' sizes. */
export function progressOf(chapters: readonly ChapterEntry[], location: ReaderLocation): number {
  let total = 0;
  let before = 0;
  chapters.forEach((chapter, index) => {
    if (!chapter.linear) return;
    total += chapter.size;
    if (index < location.chapter) before += chapter.size;
  });
  const chapter = chapters[location.chapter];
  const here = chapter?.linear ? (chapter.size * (location.page + 1)) / location.pages : 0;
  return total === 0 ? 0 : Math.min(1, (before + here) / total);
}

/** The first linear chapter after (+1) or before (−1) `from`, or null. */
export function nextLinearChapter(chapters: readonly ChapterEntry[], from: number, direction: 1 | -1): number | null {
  for (let index = from + direction; index >= 0 && index < chapters.length; index += direction) {
    if (chapters[index].linear) return index;
  }
  return null;
}

/** The index of the contents entry of a chapter: its own first entry, else that of the nearest earlier chapter with one. */
export function currentEntryIndex(
  chapters: readonly ChapterEntry[],
  contents: readonly ContentsEntry[],
  chapter: number,
): number | null {
  for (let index = Math.min(chapter, chapters.length - 1); index >= 0; index--) {
    const entry = contents.findIndex((e) => e.path === chapters[index].path);
    if (entry >= 0) return entry;
  }
  return null;
}

/** Pages still to come in the chapter after the shown one, counting two per spread. */
export function pagesLeft(location: ReaderLocation, columns: 1 | 2): number {
  return (location.pages - location.page - 1) * columns;
}

/** Whether turning back from the location leads anywhere. */
export function canTurnBack(chapters: readonly ChapterEntry[], location: ReaderLocation | null): boolean {
  if (location === null) return false;
  return location.page > 0 || nextLinearChapter(chapters, location.chapter, -1) !== null;
}
