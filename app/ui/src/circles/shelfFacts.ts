// The shelf and loans answers as the page reads them, and the small rules the shelf screens
// share: shareable books, the lent map, names, dates and the order of copies.
import type { Book } from "../api";
import { memberName } from "./circleFacts";

export type CopyState = "yours" | "free" | "asked" | "reading" | "lent";

/** One copy that another member shares. */
export interface ShelfBook {
  key: string;
  owner: string;
  title: string;
  authors: string[];
  series: [string, number | null] | null;
  state: CopyState | string;
  until: number | null;
  loan: string | null;
  cover: { sha: string } | null;
}

export interface ShelfAnswer {
  id: string;
  kind: string;
  members: { id: string; email: string }[];
  mine: string[];
  books: ShelfBook[];
}

export interface LoanRequest {
  id: string;
  circle: { id: string };
  borrower: { email: string };
  title: string;
}

export interface LentEntry {
  id: string;
  book: string;
  circle: { id: string };
  borrower: { email: string };
  until: number;
  title: string;
}

export interface BorrowedEntry {
  id: string;
  place: unknown;
}

export interface LoansAnswer {
  requests: LoanRequest[];
  lent: LentEntry[];
  borrowed: BorrowedEntry[];
}

/** The loans answer with its lists always there. */
export function readLoansAnswer(answer: unknown): LoansAnswer {
  const value = (answer ?? {}) as Record<string, unknown>;
  const list = <T,>(name: string) => (Array.isArray(value[name]) ? (value[name] as T[]) : []);
  return { requests: list<LoanRequest>("requests"), lent: list<LentEntry>("lent"), borrowed: list<BorrowedEntry>("borrowed") };
}

const copyOrder: readonly string[] = ["yours", "free", "asked", "reading", "lent"];

/** The copies in the order "yours", "free", "asked", "reading", "lent"; the given order among equals. */
export function orderCopies(copies: readonly ShelfBook[]): ShelfBook[] {
  const rank = (copy: ShelfBook) => {
    const at = copyOrder.indexOf(copy.state);
    return at < 0 ? copyOrder.length : at;
  };
  return [...copies].sort((a, b) => rank(a) - rank(b));
}

/** A book that can be shared: an EPUB without DRM among its files here or in the account. */
export function isShareable(book: Book): boolean {
  return [...book.files, ...(book.elsewhere ?? [])].some((file) => file.format === "epub" && file.protection === "none");
}

/** From each lent book's uuid to its entry, over every circle. */
export function lentMap(loans: LoansAnswer | null): Map<string, LentEntry> {
  return new Map((loans?.lent ?? []).map((entry) => [entry.book, entry]));
}

/** The name of a copy's owner: an owner who is not among the members has none. */
export function ownerName(shelf: ShelfAnswer, owner: string): string {
  const member = shelf.members.find((m) => m.id === owner);
  return member ? memberName(member.email) : "";
}


/** Unix seconds as the day and the month by name, in the system's own locale; none is empty. */
export function untilDate(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined) return "";
  return new Intl.DateTimeFormat(undefined, { day: "numeric", month: "long" }).format(new Date(seconds * 1000));
}
