// What a view of the library shows and in which order, the counts of authors, series and tags,
// the colour theme of a view, and the summary line of the shelf. Pure functions over the book
// list the frame holds, but for the name order kept across lists, which a worker may fill ahead
// (`placeNamesAhead`); nothing here calls a command.
import type { Book, BookStatus, Collection } from "../api";
import { translate, translatePlural } from "../i18n";
import { collationOf, nameCollation, type NameOrderAnswer, type NameOrderRequest } from "./nameOrder";
import { ListingKeys, namesOf, TextOrder, type Collations } from "./shelfOrder";

export type View =
  | { kind: "all" }
  | { kind: "starred" }
  | { kind: "status"; status: BookStatus }
  | { kind: "collection"; id: number }
  | { kind: "circle"; id: string; circle: string }
  | { kind: "author"; name: string }
  | { kind: "series"; name: string }
  | { kind: "tag"; name: string };

export type SortKey = "recent" | "title" | "author" | "series" | "rating";
export const sortKeys: readonly SortKey[] = ["recent", "title", "author", "series", "rating"];

export type Cloth = "green" | "blue" | "rust" | "plum" | "ochre" | "teal" | "family" | "friends";
export const cloths: readonly Cloth[] = ["green", "blue", "rust", "plum", "ochre", "teal"];

export interface FacetCounts {
  authors: [string, number][];
  series: [string, number][];
  tags: [string, number][];
}

export const allBooksView: View = { kind: "all" };

/** Tells which sidebar item is current: the kind, a colon, then the view's id, name or status. */
export function viewKey(view: View): string {
  switch (view.kind) {
    case "all":
    case "starred":
      return view.kind + ":";
    case "status":
      return "status:" + view.status;
    case "collection":
    case "circle":
      return view.kind + ":" + String(view.id);
    default:
      return view.kind + ":" + view.name;
  }
}

// Name order: the default locale at base strength (case and accents ignored), runs of digits
// compared as numbers. Made once: a collator is costly to build and a sort compares often.
const nameCollator = new Intl.Collator(undefined, nameCollation);
const fullCollator = new Intl.Collator(undefined);
/** Collection names in the sidebar: base strength, digits compared as text. */
export const collectionNameOrder = new Intl.Collator(undefined, { sensitivity: "base" }).compare;

export const compareNames = nameCollator.compare;

/** Two names are the same when they are equal after both are lower-cased. */
export function sameName(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

type Keep = (book: Book) => boolean;

/** Whether a book is in the view, or null for a view of every book; made once per filtering. */
function keptByView(view: View, collections: readonly Collection[]): Keep | null {
  switch (view.kind) {
    case "starred":
      return (book) => book.starred;
    case "status":
      return (book) => book.status === view.status;
    case "collection": {
      const members = new Set(collections.find((c) => c.id === view.id)?.book_ids ?? []);
      return (book) => members.has(book.id);
    }
    case "author":
    case "series":
    case "tag": {
      // `sameName`, with the view's side lower-cased once.
      const name = view.name.toLowerCase();
      const same = (value: string) => value.toLowerCase() === name;
      if (view.kind === "series") return (book) => same(book.metadata.series ?? "");
      if (view.kind === "author") return (book) => book.metadata.authors.some(same);
      return (book) => book.metadata.tags.some(same);
    }
    default:
      return null;
  }
}

type Compare = (a: Book, b: Book) => number;

const byTitle: Compare = (a, b) => compareNames(a.metadata.title, b.metadata.title);

const sortOrders: Record<SortKey, Compare> = {
  recent: (a, b) => fullCollator.compare(b.added_at, a.added_at) || b.id - a.id,
  title: byTitle,
  author: (a, b) => compareNames(a.metadata.authors.join(", "), b.metadata.authors.join(", ")),
  rating: (a, b) => (b.rating ?? 0) - (a.rating ?? 0),
  series: (a, b) => {
    const sa = a.metadata.series;
    const sb = b.metadata.series;
    if (sa == null || sb == null) return (sa == null ? 1 : 0) - (sb == null ? 1 : 0);
    const ia = a.metadata.series_index ?? Infinity;
    const ib = b.metadata.series_index ?? Infinity;
    return compareNames(sa, sb) || (ia === ib ? 0 : ia < ib ? -1 : 1);
  },
};

/** The shelf's order for a sort key: the key, then the title, then the id. */
export function compareBooks(sort: SortKey): Compare {
  const order = sortOrders[sort];
  return (a, b) => order(a, b) || byTitle(a, b) || a.id - b.id;
}

const collations: Collations = { names: new TextOrder(compareNames), times: new TextOrder(fullCollator.compare, true) };
const listings = new WeakMap<readonly Book[], ListingKeys>();

/**
 * Places the names of the library in the name order on a worker thread, once the shelf is on
 * the screen, so that the first sort by a name finds them placed. A sort asked before the
 * worker answers places them itself, as it does where there are no workers (the page's tests).
 */
export function placeNamesAhead(books: readonly Book[]): void {
  if (typeof Worker === "undefined" || books.length === 0 || !collations.names.empty) return;
  requestAnimationFrame(() =>
    setTimeout(() =>
      distinctNamesInSlices(books, (names) => {
        if (!collations.names.empty) return;
        const worker = new Worker(new URL("./nameOrder.worker.ts", import.meta.url), { type: "module" });
        const done = () => worker.terminate();
        worker.onmessage = (event: MessageEvent<NameOrderAnswer>) => {
          if (event.data.collation === collationOf(nameCollator)) collations.names.adopt(event.data);
          done();
        };
        worker.onerror = done;
        const request: NameOrderRequest = { names };
        worker.postMessage(request);
      }),
    ),
  );
}

/** Books whose names one task gathers: about 10 ms of work, so that input is not kept waiting. */
const namesPerSlice = 4000;

/**
 * The distinct names of the books, gathered a slice at a time in tasks of their own: gathering
 * those of 20,000 books at once took about 50 ms in one task just after the shelf was painted.
 */
function distinctNamesInSlices(books: readonly Book[], then: (names: string[]) => void): void {
  const seen = new Set<string>();
  let at = 0;
  const slice = () => {
    const end = Math.min(books.length, at + namesPerSlice);
    for (const name of namesOf(books.slice(at, end))) seen.add(name);
    at = end;
    setTimeout(at < books.length ? slice : () => then([...seen]));
  };
  slice();
}

/** The search texts and orders of a book list, kept as long as the list itself. */
function listingOf(books: readonly Book[]): ListingKeys {
  let keys = listings.get(books);
  if (!keys) {
    keys = new ListingKeys(books, collations);
    listings.set(books, keys);
  }
  return keys;
}

/** The lower-cased words of a search text. */
export function searchWords(search: string): string[] {
  return search.trim().toLowerCase().split(/\s+/u).filter((word) => word !== "");
}

/**
 * Whether a search for the words `after` can only find books that one for `before` found: each
 * earlier word lies inside a later one (a search grown by a keystroke).
 */
export function searchNarrows(before: readonly string[], after: readonly string[]): boolean {
  return before.every((word) => after.some((later) => later.includes(word)));
}

/**
 * The books a view shows for a search text, sorted by the key (ties: title, then id), as
 * `compareBooks` orders them. `within`, when given, is an earlier result of the same books, view,
 * sort and collections for a search that found every book this one finds: when it is short, only
 * its books are looked at.
 */
export function filterBooks(
  books: readonly Book[],
  view: View,
  search: string,
  sort: SortKey,
  collections: readonly Collection[] = [],
  within?: readonly Book[],
): Book[] {
  const words = searchWords(search);
  const kept = keptByView(view, collections);
  const listing = listingOf(books);
  // An earlier result of a few books is looked through book by book; a longer one is not worth
  // it, as the words are looked for in all the list's texts at once.
  if (within && within.length * 8 <= books.length) {
    return within.filter((book) => {
      if (kept && !kept(book)) return false;
      const text = listing.text(book);
      return words.every((word) => text.includes(word));
    });
  }
  const order = listing.sorted(sort);
  if (words.length === 0) return kept ? order.filter(kept) : order.slice();
  const found = listing.found(words);
  const places = listing.places(sort);
  const shown: Book[] = [];
  for (let i = 0; i < places.length; i++) {
    if (found[places[i]] && (!kept || kept(order[i]))) shown.push(order[i]);
  }
  return shown;
}

function countValues(books: readonly Book[], valuesOf: (book: Book) => readonly string[]): [string, number][] {
  // A Map keeps the order of first occurrence, which the stable sort keeps for equal names.
  const counts = new Map<string, number>();
  for (const book of books) {
    const values = valuesOf(book);
    for (let i = 0; i < values.length; i++) {
      const value = values[i];
      // A value named twice by one book counts once: its first naming counts. Books name few
      // values, so looking back is cheaper than a set per book.
      if (value === "" || (i > 0 && values.lastIndexOf(value, i - 1) >= 0)) continue;
      counts.set(value, (counts.get(value) ?? 0) + 1);
    }
  }
  return [...counts].sort((a, b) => compareNames(a[0], b[0]));
}

/** Each distinct author, series and tag with the number of books that have it, in name order. */
export function facetCounts(books: readonly Book[]): FacetCounts {
  return {
    authors: countValues(books, (book) => book.metadata.authors),
    series: countValues(books, (book) => (book.metadata.series == null ? [] : [book.metadata.series])),
    tags: countValues(books, (book) => book.metadata.tags),
  };
}

const statusCloths: Record<BookStatus, Cloth> = {
  none: "teal",
  want_to_read: "blue",
  reading: "rust",
  finished: "plum",
};

function clothOfName(name: string): Cloth {
  let h = 0;
  for (const char of name.toLowerCase()) h = (h * 31 + char.codePointAt(0)!) % 9973;
  return cloths[h % 6];
}

function clothAt(id: number): Cloth {
  return cloths[((id % 6) + 6) % 6];
}

/** The colour theme of a view. */
export function clothOf(view: View): Cloth {
  switch (view.kind) {
    case "all":
      return "green";
    case "starred":
      return "ochre";
    case "status":
      return statusCloths[view.status];
    case "collection":
      return clothAt(view.id);
    case "circle":
      return view.circle === "family" ? "family" : "friends";
    default:
      return clothOfName(view.name);
  }
}

/** How many books are starred and how many have each reading status. */
export function shelfCounts(books: readonly Book[]): { starred: number; status: Map<BookStatus, number> } {
  // Tallied in a plain object, about twice as quick as counting in the map over a large library;
  // its keys keep the order in which the states first come, as the map's entries do.
  const tally: Partial<Record<BookStatus, number>> = Object.create(null);
  let starred = 0;
  for (const book of books) {
    if (book.starred) starred += 1;
    tally[book.status] = (tally[book.status] ?? 0) + 1;
  }
  return { starred, status: new Map(Object.entries(tally) as [BookStatus, number][]) };
}

/** "{n} books", with the books in progress and finished when only some are. */
export function librarySummary(books: readonly Book[]): string {
  if (books.length === 0) return translate("No books");
  const parts = [translatePlural("{n} book|{n} books", books.length)];
  const { status } = shelfCounts(books);
  const reading = status.get("reading") ?? 0;
  const finished = status.get("finished") ?? 0;
  if (reading > 0 && reading < books.length) parts.push(translatePlural("{n} in progress|{n} in progress", reading));
  if (finished > 0 && finished < books.length) parts.push(translatePlural("{n} finished|{n} finished", finished));
  return parts.join(", ");
}

/** The tone of a cover without an image: the id's remainder by 6, with the id's sign. */
export function toneOf(id: number): number {
  return id % 6;
}
