// Lookup maps from English keys to each language's texts, made once from the two tables.
import { errorTexts } from "./errorTexts";
import { columnOf, languageCodes, type Language, type TextRow } from "./textRow";
import { uiTexts } from "./uiTexts";

type Translations = ReadonlyMap<string, string>;

function mapOf(rows: readonly TextRow[], language: Language): Map<string, string> {
  const column = columnOf(language);
  const map = new Map<string, string>();
  for (const row of rows) {
    const text = row[column];
    if (text !== undefined) map.set(row[0], text);
  }
  return map;
}

function mapsOf(rows: readonly TextRow[]): Record<Language, Translations> {
  const maps = {} as Record<Language, Translations>;
  for (const code of languageCodes) maps[code] = mapOf(rows, code);
  return maps;
}

/** Every row, UI rows first, for looking up whole texts and lines. */
export const textMaps = mapsOf([...uiTexts, ...errorTexts]);

export interface Lookup {
  text: string;
  /** False when the text has no translation and stays English. */
  translated: boolean;
}

export function lookupText(text: string, language: Language): Lookup {
  if (language === "en") return { text, translated: false };
  const found = textMaps[language].get(text);
  return found === undefined ? { text, translated: false } : { text: found, translated: true };
}
