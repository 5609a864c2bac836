// Test access to the real books that scripts/reader-fixtures.setup.mjs makes with pandoc
// and calibre: each as the native side would answer `open_book`, plus its files' bytes.

import { inject } from "vitest";
import type { OpenedBook } from "../types";

export type FixtureBookName = "pandoc-epub3" | "pandoc-epub2" | "calibre-epub2" | "calibre-epub3";

interface FixtureBook {
  opened: OpenedBook;
  /** Every file of the EPUB, base64-encoded, by path. */
  files: Record<string, string>;
}

declare module "vitest" {
  export interface ProvidedContext {
    readerBooks: { books: Record<FixtureBookName, FixtureBook> } | { error: string };
  }
}

export function fixtureBook(name: FixtureBookName) {
  const provided = inject("readerBooks");
  if ("error" in provided) throw new Error(provided.error);
  const book = provided.books[name];
  return {
    opened: book.opened,
    /** The bytes of one file, as `read_book_file` answers them. */
    bytes(path: string): Uint8Array {
      const encoded = book.files[path];
      if (encoded === undefined) throw new Error(`${name} has no file ${path}`);
      return Uint8Array.from(atob(encoded), (char) => char.charCodeAt(0));
    },
  };
}
