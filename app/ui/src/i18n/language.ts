// The page's language: chosen once at load, changed only by the root's language handler.
import { readStored, writeStored } from "../storage";
import { languageCodes, type Language } from "./textRow";

export type { Language };

/** The language menu, in its order, with each language's own name. */
export const languageNames: Readonly<Record<Language, string>> = {
  en: "English",
  pl: "Polski",
  de: "Deutsch",
  es: "Español",
  pt: "Português",
};

const storageKey = "lekta.language";

export function isSupported(code: unknown): code is Language {
  return typeof code === "string" && (languageCodes as readonly string[]).includes(code);
}

function browserLanguages(): readonly string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages && navigator.languages.length > 0) return navigator.languages;
  return navigator.language ? [navigator.language] : [];
}

/**
 * The stored language when it is supported, else the first supported of the browser's
 * preferred languages (by their first two letters), else English.
 */
export function chooseLanguage(
  stored: string | null = readStored(storageKey),
  preferred: readonly string[] = browserLanguages(),
): Language {
  if (isSupported(stored)) return stored;
  for (const tag of preferred) {
    const code = tag.slice(0, 2).toLowerCase();
    if (isSupported(code)) return code;
  }
  return "en";
}

let current: Language = chooseLanguage();

export function currentLanguage(): Language {
  return current;
}

/** Makes a language current and stores it; the change holds for the page even if storing fails. */
export function setLanguage(code: Language): void {
  current = code;
  writeStored(storageKey, code);
}
