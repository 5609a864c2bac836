// The shelf's name order, and what the page and the worker that places names in it say to each
// other (library/nameOrder.worker.ts).
import type { PlacedTexts } from "./shelfOrder";

/** The name order's rules, in the page's locale: case and accents ignored, digits as numbers. */
export const nameCollation: Intl.CollatorOptions = { sensitivity: "base", numeric: true };

/** What the page sends: the distinct names of the library. */
export interface NameOrderRequest {
  names: string[];
}

/**
 * The names placed, and the collation they were placed in. The worker orders in its default
 * locale, which is the page's: the page takes the answer only where the two collations agree.
 */
export interface NameOrderAnswer extends PlacedTexts {
  collation: string;
}

/** A collation's resolved rules as one text, to tell whether two collators order alike. */
export function collationOf(collator: Intl.Collator): string {
  return JSON.stringify(collator.resolvedOptions());
}
