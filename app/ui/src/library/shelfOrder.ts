// The shelf's orders and search texts of one book list, worked out once per list and kept while
// the list is the same array, so that a change of view, sort or search only filters. A sort
// compares small numbers: each name's place among all names is found once (and kept across
// lists, so a list with one book more places only that book's names), not once per pair of
// books. The results are exactly those of sorting with `compareBooks`. A search looks for each
// word once in all the list's search texts laid end to end, rather than once in each book's.
import type { Book } from "../api";
import type { SortKey } from "./views";

type Compare = (a: string, b: string) => number;

/**
 * Distinct texts in one collation order, and the place of each: equal numbers for texts the
 * order holds equal, larger numbers for later texts.
 */
export interface PlacedTexts {
  sorted: string[];
  places: Int32Array;
}

/**
 * Places distinct texts in collation order. `codeUnitsLikely`: the texts are usually in
 * collation order when put in the order of their code units (times written one way); they are
 * then put so first, which is fast, and kept so when each text is found not later than the next
 * one in the collation: a single walk instead of a collated sort.
 */
export function placeTexts(distinct: string[], compare: Compare, codeUnitsLikely = false): PlacedTexts {
  if (codeUnitsLikely) {
    const places = placesIfOrdered(distinct.sort(), compare);
    if (places) return { sorted: distinct, places };
  }
  const sorted = distinct.sort(compare);
  return { sorted, places: placesIfOrdered(sorted, compare)! };
}

/** The places of texts in collation order, from one walk; none where they are not in it. */
function placesIfOrdered(texts: readonly string[], compare: Compare): Int32Array | null {
  const places = new Int32Array(texts.length);
  let place = 0;
  for (let i = 1; i < texts.length; i++) {
    const order = compare(texts[i - 1], texts[i]);
    if (order > 0) return null;
    if (order < 0) place += 1;
    places[i] = place;
  }
  return places;
}

/**
 * The distinct texts seen so far in one collation order. `ranks` gives each text of a list its
 * place: equal numbers for texts the order holds equal, larger numbers for later texts.
 */
export class TextOrder {
  private sorted: string[] = [];
  private placed = new Map<string, number>();

  /** `codeUnitsLikely`: as for `placeTexts`. */
  constructor(
    private readonly compare: Compare,
    private readonly codeUnitsLikely = false,
  ) {}

  /**
   * The places of the texts. When every one of them is placed already, the answer is the
   * order's own map, which may also hold texts of earlier lists: their places are in the same
   * order, so the texts asked for compare as they would among themselves.
   */
  ranks(values: readonly string[]): ReadonlyMap<string, number> {
    if (values.every((value) => this.placed.has(value))) return this.placed;
    const wanted = new Set(values);
    const kept = this.sorted.filter((value) => wanted.has(value));
    const known = new Set(kept);
    const added = [...wanted].filter((value) => !known.has(value));
    let sorted: string[];
    let places: Int32Array;
    if (added.length * 8 > kept.length) {
      ({ sorted, places } = placeTexts([...wanted], this.compare, this.codeUnitsLikely));
    } else {
      sorted = kept;
      for (const value of added) sorted.splice(this.placeOf(sorted, value), 0, value);
      places = placesIfOrdered(sorted, this.compare)!;
    }
    this.keep({ sorted, places });
    return this.placed;
  }

  /** Whether any text has been placed yet. */
  get empty(): boolean {
    return this.sorted.length === 0;
  }

  /**
   * Takes texts placed elsewhere (on a worker thread, in the same collation), unless texts
   * have been placed here meanwhile.
   */
  adopt(placed: PlacedTexts): void {
    if (this.empty) this.keep(placed);
  }

  private keep({ sorted, places }: PlacedTexts): void {
    this.sorted = sorted;
    this.placed = new Map();
    for (let i = 0; i < sorted.length; i++) this.placed.set(sorted[i], places[i]);
  }

  /** Where `value` goes in `sorted`: after every text that is not later than it. */
  private placeOf(sorted: readonly string[], value: string): number {
    let low = 0;
    let high = sorted.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.compare(sorted[middle], value) <= 0) low = middle + 1;
      else high = middle;
    }
    return low;
  }
}

/** The names the shelf sorts books by: titles, authors as one text, series; some twice. */
export function namesOf(books: readonly Book[]): string[] {
  const all: string[] = [];
  for (const book of books) {
    all.push(book.metadata.title, book.metadata.authors.join(", "));
    if (book.metadata.series != null) all.push(book.metadata.series);
  }
  return all;
}

/** The lower-cased text a search looks in: title, authors, series and tags. */
export function searchTextOf(book: Book): string {
  const m = book.metadata;
  return [m.title, m.authors.join(" "), m.series ?? "", m.tags.join(" ")].join(" ").toLowerCase();
}

/** The orders the shelf sorts names and times in; `views` gives them. */
export interface Collations {
  names: TextOrder;
  times: TextOrder;
}

/** The books of a list in one order, and the place in the list of each of them. */
interface Order {
  books: Book[];
  places: Int32Array;
}

/**
 * The search texts of a list's books one after another, a line break after each but the last:
 * the text of the book at place i starts at `starts[i]`, and `starts` ends with the length of
 * the whole text plus one. A search word holds no white space, so where it is found it lies
 * inside one book's text.
 */
interface SearchTexts {
  joined: string;
  starts: Int32Array;
}

// One number holds a time's place and an id for the newest-first order: ids below 2^31 either
// way, times' places below 2^20, together exactly held by a double.
const idSpan = 2 ** 32;
const timeSpan = 2 ** 20;

/** What one book list is searched and sorted by, each part made the first time it is asked. */
export class ListingKeys {
  private texts: Map<Book, string> | undefined;
  private searchTexts: SearchTexts | undefined;
  private readonly orders = new Map<SortKey, Order>();
  private nameRanks: ReadonlyMap<string, number> | undefined;

  constructor(
    private readonly books: readonly Book[],
    private readonly collations: Collations,
  ) {}

  /** The book's search text. */
  text(book: Book): string {
    if (!this.texts) {
      // Parts of the joined texts, which keep no copy of their characters.
      const { joined, starts } = this.joinedTexts();
      this.texts = new Map(this.books.map((b, i) => [b, joined.slice(starts[i], starts[i + 1] - 1)]));
    }
    return this.texts.get(book) ?? searchTextOf(book);
  }

  /**
   * Which books of the list have every word in their search text, by their place in the list
   * (1: found). The words are lower-cased and hold no white space, as `searchWords` gives them.
   */
  found(words: readonly string[]): Uint8Array {
    const { joined, starts } = this.joinedTexts();
    let found = new Uint8Array(this.books.length).fill(1);
    for (const word of words) {
      const next = new Uint8Array(this.books.length);
      let place = 0;
      for (let at = joined.indexOf(word); at >= 0; at = joined.indexOf(word, starts[place + 1])) {
        while (starts[place + 1] <= at) place += 1;
        next[place] = found[place];
      }
      found = next;
    }
    return found;
  }

  private joinedTexts(): SearchTexts {
    if (!this.searchTexts) {
      const texts = this.books.map(searchTextOf);
      const starts = new Int32Array(texts.length + 1);
      let at = 0;
      texts.forEach((text, i) => {
        starts[i] = at;
        at += text.length + 1;
      });
      starts[texts.length] = at;
      this.searchTexts = { joined: texts.join("\n"), starts };
    }
    return this.searchTexts;
  }

  /** Every book of the list in the order of `sort`. */
  sorted(sort: SortKey): readonly Book[] {
    return this.order(sort).books;
  }

  /** The place in the list of each book, in the order of `sort`. */
  places(sort: SortKey): Int32Array {
    return this.order(sort).places;
  }

  private order(sort: SortKey): Order {
    let order = this.orders.get(sort);
    if (!order) {
      const places = (sort === "recent" && this.newestFirst()) || this.sort(sort);
      const books = new Array<Book>(places.length);
      for (let i = 0; i < places.length; i++) books[i] = this.books[places[i]];
      order = { places, books };
      this.orders.set(sort, order);
    }
    return order;
  }

  private names(): ReadonlyMap<string, number> {
    this.nameRanks ??= this.collations.names.ranks(namesOf(this.books));
    return this.nameRanks;
  }

  /**
   * The places of the books newest first, where no id is named twice: the time and then the id
   * settle that order (no name is placed for it, which on a large library is most of a first
   * sort), so each book gets one number holding both, and the numbers are sorted as
   * numbers, without a compare function called for every pair the sort looks at. None where an
   * id is named twice, or an id or the number of distinct times is too large for one number.
   */
  private newestFirst(): Int32Array | null {
    const books = this.books;
    const placeOfId = new Map<number, number>();
    for (let i = 0; i < books.length; i++) {
      const id = books[i].id;
      if (!Number.isInteger(id) || Math.abs(id) >= idSpan / 2) return null;
      placeOfId.set(id, i);
    }
    if (placeOfId.size < books.length) return null;
    const addedAt = new Array<string>(books.length);
    for (let i = 0; i < books.length; i++) addedAt[i] = books[i].added_at;
    const times = this.collations.times.ranks(addedAt);
    const keys = new Float64Array(books.length);
    for (let i = 0; i < books.length; i++) {
      const time = times.get(addedAt[i]) ?? 0;
      if (time >= timeSpan) return null;
      // Larger times, then larger ids, come first: the numbers sort from the most negative.
      keys[i] = -(time * idSpan + books[i].id + idSpan / 2);
    }
    keys.sort();
    const places = new Int32Array(books.length);
    for (let i = 0; i < keys.length; i++) places[i] = placeOfId.get((-keys[i] % idSpan) - idSpan / 2)!;
    return places;
  }

  /** The places of the list's books in the order of `sort`. */
  private sort(sort: SortKey): Int32Array {
    const books = this.books;
    const rankOf = (name: string) => this.names().get(name) ?? 0;
    // Each book's keys, first to last; every order ends with the title, the id and the place
    // in the list, so that no two books compare equal. (The newest-first order of a list that
    // names no id twice, where the title never decides, is `newestFirst`'s.)
    const first = new Float64Array(books.length);
    const second = new Float64Array(books.length);
    const third = new Float64Array(books.length);
    const title = Float64Array.from(books, (book) => rankOf(book.metadata.title));
    switch (sort) {
      case "recent": {
        const times = this.collations.times.ranks(books.map((book) => book.added_at));
        books.forEach((book, i) => {
          first[i] = -(times.get(book.added_at) ?? 0);
          second[i] = -book.id;
        });
        break;
      }
      case "title":
        break;
      case "author":
        books.forEach((book, i) => void (first[i] = rankOf(book.metadata.authors.join(", "))));
        break;
      case "rating":
        books.forEach((book, i) => void (first[i] = -(book.rating ?? 0)));
        break;
      case "series":
        books.forEach((book, i) => {
          const series = book.metadata.series;
          first[i] = series == null ? 1 : 0;
          second[i] = series == null ? 0 : rankOf(series);
          third[i] = series == null ? Infinity : (book.metadata.series_index ?? Infinity);
        });
        break;
    }
    const places = Array.from(books, (_book, i) => i);
    places.sort(
      (a, b) =>
        first[a] - first[b] ||
        second[a] - second[b] ||
        (third[a] === third[b] ? 0 : third[a] < third[b] ? -1 : 1) ||
        title[a] - title[b] ||
        books[a].id - books[b].id ||
        a - b,
    );
    return Int32Array.from(places);
  }
}
