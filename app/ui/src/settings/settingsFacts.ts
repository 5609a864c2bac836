// What the settings page works out by itself: the library's size line.
import type { Book } from "../api";
import { translatePlural } from "../i18n";
import { sizeText } from "../details/bookFacts";

/** "{n} books, {size}" over the sizes of every book's stored files. */
export function librarySizeLine(books: readonly Book[]): string {
  const bytes = books.reduce((sum, book) => sum + book.files.reduce((total, file) => total + file.size, 0), 0);
  return translatePlural("{n} book, {size}|{n} books, {size}", books.length, { size: sizeText(bytes) });
}
