// Translation of error texts from the native side, which are always English: line by line,
// by exact rows first, then by the patterns made from error rows with placeholders.
import { errorTexts } from "./errorTexts";
import { currentLanguage, type Language } from "./language";
import { textMaps } from "./lookup";
import { fillPlaceholders, placeholderNames, placeholderPattern } from "./placeholders";
import { columnOf } from "./textRow";

export interface ErrorPattern {
  expression: RegExp;
  names: string[];
  /** The language's text of the row; the English key where no translation is written. */
  translation: string;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function makePatterns(language: Language): ErrorPattern[] {
  const column = columnOf(language);
  const patterns: ErrorPattern[] = [];
  for (const row of errorTexts) {
    const key = row[0];
    const names = placeholderNames(key);
    if (names.length === 0) continue;
    const source = "^" + key.split(placeholderPattern).filter((_, i) => i % 2 === 0).map(escapeRegExp).join("(.+)") + "$";
    patterns.push({ expression: new RegExp(source, "u"), names, translation: row[column] ?? key });
  }
  // The longest expression first, so a specific pattern wins over a general one.
  return patterns.sort((a, b) => b.expression.source.length - a.expression.source.length);
}

const patternsByLanguage = new Map<Language, ErrorPattern[]>();

/** The error patterns of a language, made on first use. */
export function errorPatterns(language: Language): readonly ErrorPattern[] {
  let patterns = patternsByLanguage.get(language);
  if (!patterns) patternsByLanguage.set(language, (patterns = makePatterns(language)));
  return patterns;
}

function translateLine(line: string, language: Language): string {
  const exact = textMaps[language].get(line);
  if (exact !== undefined) return exact;
  for (const pattern of errorPatterns(language)) {
    const match = pattern.expression.exec(line);
    if (!match) continue;
    const values: Record<string, string> = {};
    pattern.names.forEach((name, i) => {
      const part = match[i + 1];
      values[name] = name === "reason" ? translateText(part, language) : part;
    });
    return fillPlaceholders(pattern.translation, values);
  }
  return line;
}

function translateText(text: string, language: Language): string {
  return text
    .split("\n")
    .map((line) => translateLine(line, language))
    .join("\n");
}

/** What a failed command or operation rejected with, as text in the current language. */
export function translateError(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  const language = currentLanguage();
  return language === "en" ? text : translateText(text, language);
}
