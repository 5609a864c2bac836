// What the settings page works out by itself: the library's size line and the last backup.
import type { Book } from "../api";
import { translatePlural } from "../i18n";
import { sizeText } from "../details/bookFacts";
import { readStored } from "../storage";

/** "{n} books, {size}" over the sizes of every book's stored files. */
export function librarySizeLine(books: readonly Book[]): string {
  const bytes = books.reduce((sum, book) => sum + book.files.reduce((total, file) => total + file.size, 0), 0);
  return translatePlural("{n} book, {size}|{n} books, {size}", books.length, { size: sizeText(bytes) });
}

/** The time of the last backup from this computer, or none. */
export function lastBackup(): Date | null {
  const stored = Number(readStored("lekta.last-backup"));
  return Number.isFinite(stored) && stored > 0 ? new Date(stored) : null;
}
