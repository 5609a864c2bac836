// The books of a circle's shelf: the user's library merged with the copies the other members
// share, so that each book is one entry with the user's own copy and the others' together;
// then grouped into series sections and the other books, searched and sorted.
import type { Book } from "../api";
import { orderCopies, type ShelfAnswer, type ShelfBook } from "./shelfFacts";

export type Whose = "all" | "theirs" | "mine";

export interface ShelfEntry {
  /** The merge key. */
  id: string;
  title: string;
  authors: string[];
  position: number | null;
  series: string | null;
  own: Book | null;
  /** Whether the own book is shared with this circle. */
  shared: boolean;
  copies: ShelfBook[];
}

export interface SeriesSection {
  name: string;
  titles: ShelfEntry[];
  missing: number[];
}

export interface Shelf {
  sections: SeriesSection[];
  others: ShelfEntry[];
}

/** Missing series numbers are listed only up to this one. */
export const missingLimit = 100;

/** A text made comparable: NFC, lower case, runs of white space as one space, trimmed. */
export function titleKey(text: string): string {
  return text.normalize("NFC").toLocaleLowerCase().replace(/\s+/gu, " ").trim();
}

/** A book's title and first author, made comparable. */
export function mergeKey(title: string, authors: readonly string[]): string {
  return titleKey(title) + "\n" + titleKey(authors[0] ?? "");
}

const collator = new Intl.Collator();
const byTitle = (a: ShelfEntry, b: ShelfEntry) => collator.compare(a.title, b.title);

export function shelfEntries(shelf: ShelfAnswer, library: readonly Book[], search: string, whose: Whose): Shelf {
  const mine = new Set(shelf.mine);
  const entries = new Map<string, ShelfEntry>();
  const place = (title: string, authors: string[], series: string | null, position: number | null): ShelfEntry => {
    const id = mergeKey(title, authors);
    let entry = entries.get(id);
    if (!entry) {
      entry = { id, title, authors, position, series, own: null, shared: false, copies: [] };
      entries.set(id, entry);
    } else if (entry.series === null && series !== null) {
      entry.series = series;
      entry.position = position;
    }
    return entry;
  };

  for (const book of library) {
    const { title, authors, series, series_index } = book.metadata;
    const entry = place(title, authors, series, series_index);
    if (entry.own === null || (mine.has(book.uuid) && !entry.shared)) {
      entry.own = book;
      entry.shared = mine.has(book.uuid);
    }
  }
  for (const copy of shelf.books) {
    place(copy.title, copy.authors, copy.series?.[0] ?? null, copy.series?.[1] ?? null).copies.push(copy);
  }

  const words = titleKey(search).split(" ").filter((word) => word !== "");
  const matches = (entry: ShelfEntry, extra: string) => {
    if (whose === "mine" && entry.own === null) return false;
    if (whose === "theirs" && entry.copies.length === 0) return false;
    const text = titleKey([entry.title, ...entry.authors, extra].join(" "));
    return words.every((word) => text.includes(word));
  };

  const others: ShelfEntry[] = [];
  const groups = new Map<string, ShelfEntry[]>();
  for (const entry of entries.values()) {
    entry.copies = orderCopies(entry.copies);
    if (entry.series === null) {
      others.push(entry);
      continue;
    }
    const key = titleKey(entry.series);
    const group = groups.get(key);
    if (group) group.push(entry);
    else groups.set(key, [entry]);
  }

  const sections: SeriesSection[] = [];
  const shownOthers: ShelfEntry[] = others.filter((entry) => matches(entry, ""));
  for (const group of groups.values()) {
    const name = group[0].series!;
    if (group.length === 1) {
      // A series of one title is no section; among the other books its series is not searched.
      if (matches(group[0], "")) shownOthers.push(group[0]);
      continue;
    }
    const shown = group.filter((entry) => matches(entry, name));
    if (shown.length === 0) continue;
    sections.push({ name, titles: shown.sort(byPosition), missing: missingNumbers(group) });
  }
  sections.sort((a, b) => collator.compare(a.name, b.name));
  shownOthers.sort((a, b) => Number(b.copies[0]?.state === "yours") - Number(a.copies[0]?.state === "yours") || byTitle(a, b));
  return { sections, others: shownOthers };
}

/** By position, entries without one last, then by title. */
function byPosition(a: ShelfEntry, b: ShelfEntry): number {
  if (a.position !== b.position) {
    if (a.position === null) return 1;
    if (b.position === null) return -1;
    return a.position - b.position;
  }
  return byTitle(a, b);
}

/** The whole numbers from 1 to the largest position that no entry of the group has. */
function missingNumbers(group: readonly ShelfEntry[]): number[] {
  const positions = new Set(group.flatMap((entry) => (entry.position === null ? [] : [entry.position])));
  const largest = positions.size === 0 ? 0 : Math.floor(Math.max(...positions));
  if (largest > missingLimit) return [];
  const missing: number[] = [];
  for (let n = 1; n <= largest; n++) if (!positions.has(n)) missing.push(n);
  return missing;
}
