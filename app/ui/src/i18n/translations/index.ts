// The translated columns of the two tables: one file per language, each mapping the English
// text of a row to that language's text.
import type { Language, TextRow } from "../textRow";
import * as de from "./de";
import * as es from "./es";
import * as pl from "./pl";
import * as pt from "./pt";

export type TranslatedLanguage = Exclude<Language, "en">;

export interface LanguageTexts {
  uiTranslations: Readonly<Record<string, string>>;
  errorTranslations: Readonly<Record<string, string>>;
}

export const translations: Readonly<Record<TranslatedLanguage, LanguageTexts>> = { pl, de, es, pt };

export type TableKind = "ui" | "error";

function textsOf(language: TranslatedLanguage, kind: TableKind): Readonly<Record<string, string>> {
  const texts = translations[language];
  return kind === "ui" ? texts.uiTranslations : texts.errorTranslations;
}

/** The language's text for an English key of a table, when it has one. */
export function translationOf(language: TranslatedLanguage, kind: TableKind, key: string): string | undefined {
  const texts = textsOf(language, kind);
  return Object.prototype.hasOwnProperty.call(texts, key) ? texts[key] : undefined;
}

/** Rows holding their English key, completed with each language's text for it. */
export function withTranslations(keys: readonly string[], kind: TableKind): readonly TextRow[] {
  return keys.map((key): TextRow => [
    key,
    translationOf("pl", kind, key),
    translationOf("de", kind, key),
    translationOf("es", kind, key),
    translationOf("pt", kind, key),
  ]);
}
