// Shapes the reader works with: the native side's answer for an opened book and the
// reader's own view of the book built from it.

/** The answer of `open_book` and `open_borrowed`, as the command client gives it. */
export type { OpenedBook } from "../api/types";

/** A place inside the book: a file's path and an anchor name in it ("" for none). */
export interface BookTarget {
  path: string;
  fragment: string;
}

/** One document of the spine. */
export interface ChapterEntry {
  path: string;
  /** Uncompressed size of the document, at least 1. */
  size: number;
  /** False only for spine references marked linear="no". */
  linear: boolean;
}

/** The reader's view of an opened book. */
export interface ReaderPack {
  chapters: ChapterEntry[];
  /** The package's first language, trimmed, or "". */
  language: string;
  /** Path of the table of contents document, or null when the book has none. */
  toc: string | null;
}

/** One line of the table of contents. */
export interface ContentsEntry {
  label: string;
  path: string;
  fragment: string;
  /** 0 at the top level. */
  depth: number;
}
