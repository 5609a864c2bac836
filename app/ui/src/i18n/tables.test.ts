// Checks of the two translation tables. Translations still being written are reported per
// language; set `requireAllTranslations` to make a missing one fail.
import { describe, expect, it } from "vitest";
import { errorTexts } from "./errorTexts";
import { placeholderNames } from "./placeholders";
import { languageCodes, type TextRow } from "./textRow";
import { uiTexts } from "./uiTexts";

const requireAllTranslations = true;

const knownPlaceholders = new Set(
  ("added address count created date device done email field file files folder format from id missing n " +
    "name numbers path percent position price query reader reason seen series size source time title to total " +
    "typed url version").split(" "),
);

const pluralForms: Record<string, number> = { en: 2, pl: 3, de: 2, es: 2, pt: 2 };

const keys = (rows: readonly TextRow[]) => rows.map((row) => row[0]);
const hasPlaceholder = (text: string) => placeholderNames(text).length > 0;
const isPlural = (text: string) => text.includes("|");
const nameSet = (text: string) => [...new Set(placeholderNames(text))].sort();

describe("translation tables", () => {
  it.each([
    ["uiTexts", uiTexts, 623, 144, 37],
    ["errorTexts", errorTexts, 115, 35, 0],
  ] as const)("%s has its rows", (_name, rows, count, withPlaceholders, plurals) => {
    expect(rows).toHaveLength(count);
    expect(new Set(keys(rows)).size).toBe(count);
    expect(keys(rows).filter(hasPlaceholder)).toHaveLength(withPlaceholders);
    expect(keys(rows).filter(isPlural)).toHaveLength(plurals);
  });

  it("shares no key between the tables", () => {
    const ui = new Set(keys(uiTexts));
    expect(keys(errorTexts).filter((key) => ui.has(key))).toEqual([]);
  });

  it("uses only the known placeholder names, and all of them", () => {
    const used = new Set([...uiTexts, ...errorTexts].flatMap((row) => placeholderNames(row[0])));
    expect([...used].sort()).toEqual([...knownPlaceholders].sort());
  });

  it("keeps every row's placeholders and plural forms in each translation present", () => {
    const faults: string[] = [];
    for (const row of [...uiTexts, ...errorTexts]) {
      const [key] = row;
      languageCodes.forEach((code, column) => {
        const text = row[column];
        if (text === undefined) return;
        if (text.trim() === "") faults.push(`${code}: empty for "${key}"`);
        if (nameSet(text).join() !== nameSet(key).join()) faults.push(`${code}: placeholders of "${key}": "${text}"`);
        if (isPlural(key) && text.split("|").length !== pluralForms[code])
          faults.push(`${code}: ${text.split("|").length} plural forms for "${key}"`);
        if (!isPlural(key) && isPlural(text)) faults.push(`${code}: plural forms in "${key}"`);
      });
    }
    expect(faults).toEqual([]);
  });

  it("translates every row into every language", () => {
    const missing: Record<string, string[]> = {};
    for (const row of [...uiTexts, ...errorTexts]) {
      languageCodes.forEach((code, column) => {
        if (row[column] === undefined) (missing[code] ??= []).push(row[0]);
      });
    }
    const summary = Object.entries(missing).map(([code, texts]) => `${code}: ${texts.length} missing`);
    if (requireAllTranslations) {
      expect(summary).toEqual([]);
    } else if (summary.length > 0) {
      console.info(`translations still missing (${summary.join(", ")})`);
    }
    expect(missing.en ?? []).toEqual([]);
  });
});
