// Bringing book files into the library: which paths count as book files, and importing a list
// of them one at a time with a status text per file and a summary at the end.
import { translate, translateError, translatePlural } from "../i18n";

/** The extensions of the add-books dialog's filter and of dropped files. */
export const IMPORTABLE_EXTENSIONS: readonly string[] = ["epub", "pdf", "cbz", "cbr", "mobi", "azw3", "txt"];

/** The lowered text after the path's last '.'; a path without one gives its whole text. */
export function extensionOf(path: string): string {
  return path.slice(path.lastIndexOf(".") + 1).toLowerCase();
}

/** Dropped paths that are book files, in dropped order, and the number of others. */
export function splitDropped(paths: readonly string[]): { books: string[]; others: number } {
  const books = paths.filter((path) => IMPORTABLE_EXTENSIONS.includes(extensionOf(path)));
  return { books, others: paths.length - books.length };
}

export function droppedWarning(others: number): string {
  return translatePlural("{n} dropped item is not a supported ebook file.|{n} dropped items are not supported ebook files.", others);
}

/** What the flow reads of an `import_book` answer. */
export interface ImportAnswer {
  created?: boolean;
  warnings?: string[];
}

export interface ImportOutcome {
  /** The summary for the status message. */
  summary: string;
  warnings: string[];
  /** One line per failed path: the path, ": " and the error text; empty when none failed. */
  failures: string[];
}

/**
 * Imports the paths in order, each after the previous one has answered, telling `status` the
 * text to show before each file. A failing file never stops the others.
 */
export async function importFiles(
  paths: readonly string[],
  importBook: (path: string) => Promise<unknown>,
  status: (text: string) => void,
): Promise<ImportOutcome> {
  let added = 0;
  let already = 0;
  const warnings: string[] = [];
  const failures: string[] = [];
  for (const [index, path] of paths.entries()) {
    status(translate("Adding {n} of {total}...", { n: index + 1, total: paths.length }));
    try {
      const answer = ((await importBook(path)) ?? {}) as ImportAnswer;
      if (answer.created) added++;
      else already++;
      warnings.push(...(answer.warnings ?? []));
    } catch (error) {
      failures.push(path + ": " + translateError(error));
    }
  }
  let summary = translatePlural("Added {added} of {n} file.|Added {added} of {n} files.", paths.length, { added });
  if (already > 0) summary += " " + translatePlural("{n} was already in your library.|{n} were already in your library.", already);
  return { summary, warnings, failures };
}
