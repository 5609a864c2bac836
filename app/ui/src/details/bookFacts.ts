// What the details view works out from a book alone: file sizes, whether it can be read, the
// Read button's text and the place of the book in the row it steps through.
import type { Book } from "../api";
import { accountOnlyFiles } from "../sync/syncFacts";
import { currentLanguage, translate } from "../i18n";

const KB = 1024;
const MB = 1024 * 1024;
const GB = 1024 * 1024 * 1024;

/** A file size as the page writes it: "1 KB", "1.5 MB", "2 GB". */
export function sizeText(bytes: number, language: string = currentLanguage()): string {
  if (bytes >= GB) {
    const number = new Intl.NumberFormat(language, { maximumFractionDigits: 1 }).format(bytes / GB);
    return `${number} GB`;
  }
  if (bytes < MB) return `${Math.max(1, Math.round(bytes / KB))} KB`;
  const number = new Intl.NumberFormat(language, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(bytes / MB);
  return `${number} MB`;
}

/** Whether the reader can open the book: an unprotected EPUB here or ready to download. */
export function canRead(book: Book): boolean {
  const files: { format: string; protection: string }[] = book.files.length > 0 ? book.files : accountOnlyFiles(book);
  return files.some((file) => file.format === "epub" && file.protection === "none");
}

export const readAgainFrom = 0.995;

/** "Read again", "Continue reading, {percent}%" or "Read". */
export function readLabel(book: Book): string {
  const progress = book.position?.progress ?? 0;
  if (progress >= readAgainFrom) return translate("Read again");
  if (progress > 0) return translate("Continue reading, {percent}%", { percent: Math.floor(progress * 100) });
  return translate("Read");
}

export interface RowPlace {
  previous: number | null;
  next: number | null;
  /** "{n} of {total}" values, when the line shows. */
  line: { n: number; total: number } | null;
}

/** The neighbours of the open book in the row, and its place when the row has more than one. */
export function rowPlace(row: readonly number[], id: number): RowPlace {
  const index = row.indexOf(id);
  if (index < 0) return { previous: null, next: null, line: null };
  return {
    previous: index > 0 ? row[index - 1] : null,
    next: index + 1 < row.length ? row[index + 1] : null,
    line: row.length > 1 ? { n: index + 1, total: row.length } : null,
  };
}

/** A typed title made into one line: trimmed, each run of white space one space. */
export function cleanTitle(text: string): string {
  return text.trim().replace(/\s+/g, " ");
}

/** The publisher and the year of publication, the missing ones left out. */
export function imprintText(book: Book): string {
  const year = book.metadata.published ? book.metadata.published.slice(0, 4) : "";
  return [book.metadata.publisher ?? "", year].filter((part) => part !== "").join(", ");
}
