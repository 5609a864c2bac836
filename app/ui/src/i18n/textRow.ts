/** The language codes, in the order of the language menu. */
export const languageCodes = ["en", "pl", "de", "es", "pt"] as const;
export type Language = (typeof languageCodes)[number];

/**
 * One row of a translation table: the English text (the key), then its Polish, German, Spanish
 * and Portuguese translations. A translation not written yet is left out and falls back to English.
 */
export type TextRow = readonly [en: string, pl?: string, de?: string, es?: string, pt?: string];

/** The column of a language in a row. */
export function columnOf(language: Language): number {
  return languageCodes.indexOf(language);
}
