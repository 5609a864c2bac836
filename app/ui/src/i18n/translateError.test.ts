import { afterEach, describe, expect, it } from "vitest";
import { setLanguage, type Language } from "./language";
import { errorPatterns, translateError } from "./translateError";

afterEach(() => setLanguage("en"));

function inLanguage(language: Language, error: unknown): string {
  setLanguage(language);
  return translateError(error);
}

const noFile = "No such file or directory (os error 2)";

describe("translateError", () => {
  it.each([
    ["an exact line", "de", noFile, "Datei oder Ordner gibt es nicht"],
    ["a pattern whose reason has a row", "pl", `io error: ${noFile}`, "błąd pliku: plik lub folder nie istnieje"],
    ["a pattern whose reason has none", "es", "io error: disk on fire", "error de archivo: disk on fire"],
    [
      "nested patterns as deep as they go",
      "pl",
      `Lekta's server could not be reached: io error: io error: ${noFile}`,
      "Nie udało się połączyć z serwerem Lekta: błąd pliku: błąd pliku: plik lub folder nie istnieje",
    ],
    ["a line with no row or pattern", "pt", "something odd", "something odd"],
    ["a line matching a UI row", "es", "Status", "Estado"],
    [
      "two lines, one of them unknown",
      "de",
      `io error: ${noFile}\nsomething odd`,
      "Dateifehler: Datei oder Ordner gibt es nicht\nsomething odd",
    ],
    ["any text in English", "en", `io error: ${noFile}`, `io error: ${noFile}`],
  ] as const)("translates %s", (_case, language, text, shown) => {
    expect(inLanguage(language, text)).toBe(shown);
  });

  it("prefers the more specific pattern", () => {
    // "{url} could not be reached: {reason}" matches too, but would keep "Lekta's server" English.
    expect(inLanguage("pt", "Lekta's server could not be reached: timeout")).toBe(
      "Não foi possível contactar o servidor do Lekta: timeout",
    );
  });

  it("translates a reason inside a frame", () => {
    expect(inLanguage("pl", `"Dune": io error: ${noFile}`)).toBe("„Dune”: błąd pliku: plik lub folder nie istnieje");
  });

  it("translates the lines of a calibre import's report", () => {
    const lines = [
      "Dune: /c/Dune (1)/Dune.pdf: /c/Dune (1)/Dune.pdf is already in the library as book 7",
      'Dune: Messiah: book folder "../x" is not inside the Calibre library',
    ].join("\n");
    expect(inLanguage("pl", lines)).toBe(
      "Dune: /c/Dune (1)/Dune.pdf: /c/Dune (1)/Dune.pdf jest już w bibliotece jako książka 7\n" +
        "Dune: Messiah: folder książki „../x” nie leży w bibliotece Calibre",
    );
  });

  it("takes the message of an error object and the text of anything else", () => {
    expect(inLanguage("de", new Error(noFile))).toBe("Datei oder Ordner gibt es nicht");
    expect(inLanguage("de", new TypeError("Load failed"))).toBe("Load failed");
    expect(inLanguage("en", 42)).toBe("42");
  });

  it("escapes the pattern keys' own characters", () => {
    // The key "{title}" was copied with its original cover: {reason}. holds quotes and a dot.
    expect(inLanguage("de", '"X" was copied with its original cover: nope!')).toBe(
      '"X" was copied with its original cover: nope!',
    );
    const patterns = errorPatterns("pl");
    const cover = patterns.find((p) => p.expression.source.includes("was copied with its original"));
    expect(cover?.expression.test('"X" was copied with its original cover: y.')).toBe(true);
    expect(cover?.expression.test('"X" was copied with its original cover: y!')).toBe(false);
  });

  it("orders patterns longest first", () => {
    const lengths = errorPatterns("es").map((p) => p.expression.source.length);
    expect(lengths).toEqual([...lengths].sort((a, b) => b - a));
    expect(errorPatterns("es")).toHaveLength(35);
  });
});
