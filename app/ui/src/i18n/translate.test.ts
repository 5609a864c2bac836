import { afterEach, describe, expect, it, vi } from "vitest";
import { setLanguage, type Language } from "./language";
import { fillPlaceholders } from "./placeholders";
import { shortcutText, translate, translatePlural } from "./translate";

vi.mock("./platform", () => ({ platform: "linux" }));

afterEach(() => setLanguage("en"));

function inLanguage<T>(language: Language, run: () => T): T {
  setLanguage(language);
  return run();
}

describe("translate", () => {
  it.each([
    ["en", "Status", "Status"],
    ["es", "Status", "Estado"],
    ["pl", "Status", "Status"],
    ["pl", "A text without a row", "A text without a row"],
    ["es", "Settings (⌘,)", "Ajustes (Ctrl ,)"],
    ["de", "Settings (⌘,)", "Einstellungen (Strg ,)"],
    ["es", "Search (⌘F)", "Buscar (Ctrl F)"],
    ["en", "Save (⌘↩)", "Save (Ctrl Enter)"],
    ["de", "Save (⌘↩)", "Save (Strg Enter)"],
  ] as const)("in %s shows %s as %s", (language, text, shown) => {
    expect(inLanguage(language, () => translate(text))).toBe(shown);
  });

  it("fills placeholders of the translation", () => {
    expect(inLanguage("es", () => translate("io error: {reason}", { reason: "x" }))).toBe("error de archivo: x");
  });
});

describe("shortcutText", () => {
  it.each([
    ["mac", "en", "Settings (⌘,)", "Settings (⌘,)"],
    ["mac", "de", "Save (⌘↩)", "Save (⌘↩)"],
    ["windows", "pl", "Save (⌘↩) or ⌘S", "Save (Ctrl Enter) or Ctrl S"],
    ["linux", "de", "⌘A", "Strg A"],
  ] as const)("on %s in %s", (on, language, text, shown) => {
    expect(shortcutText(text, language, on)).toBe(shown);
  });
});

describe("fillPlaceholders", () => {
  it.each([
    ["{title} by {author}", { title: "Dune" }, "Dune by {author}"],
    ["{n} of {total}", { n: 3, total: 10 }, "3 of 10"],
    ["{a_1}{ü}", { a_1: "x", ü: "y" }, "xy"],
    ["{ spaced } {} {toString}", { spaced: 1 }, "{ spaced } {} {toString}"],
    ["{reason}", { reason: "{title}", title: "no" }, "{title}"],
    ["{v}", { v: null }, "null"],
  ] as const)("%s", (text, values, filled) => {
    expect(fillPlaceholders(text, values)).toBe(filled);
  });
});

describe("translatePlural", () => {
  it.each([
    [1, "1 książka"],
    [2, "2 książki"],
    [4, "4 książki"],
    [5, "5 książek"],
    [0, "0 książek"],
    [12, "12 książek"],
    [22, "22 książki"],
    [1234, "1234 książki"],
    [12345, "12 345 książek"],
    [22222, "22 222 książki"],
  ])("Polish %i", (count, shown) => {
    expect(inLanguage("pl", () => translatePlural("{n} book|{n} books", count)).replace(/\s/g, " ")).toBe(shown);
  });

  it.each([
    ["de", 1, "1 Buch"],
    ["de", 1234, "1.234 Bücher"],
    ["en", 1, "1 book"],
    ["en", 0, "0 books"],
    ["en", 1234, "1,234 books"],
    ["pt", 1, "1 livro"],
    ["es", 2, "2 libros"],
  ] as const)("in %s, %i", (language, count, shown) => {
    expect(inLanguage(language, () => translatePlural("{n} book|{n} books", count))).toBe(shown);
  });

  it("uses the English rules for a text without a translation", () => {
    // Polish rules would pick the last form for 1 only in a three-form text; English picks the first.
    const text = "{n} author|{n} authors";
    expect(inLanguage("pl", () => [1, 2, 5].map((n) => translatePlural(text, n)))).toEqual([
      "1 author",
      "2 authors",
      "5 authors",
    ]);
  });

  it("lets a given n win over the count and fills other values", () => {
    expect(translatePlural("{n} book, {size}|{n} books, {size}", 3, { n: "three", size: "2 MB" })).toBe(
      "three books, 2 MB",
    );
  });

  it("does not rewrite shortcuts", () => {
    expect(translatePlural("⌘{n}|⌘{n}s", 2)).toBe("⌘2s");
  });
});
