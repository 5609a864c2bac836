import { afterEach, describe, expect, it, vi } from "vitest";
import { chooseLanguage, currentLanguage, languageNames, setLanguage } from "./language";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  setLanguage("en");
});

describe("chooseLanguage", () => {
  it.each([
    ["a stored language", "pl", ["de-AT", "en"], "pl"],
    ["the first supported browser language", null, ["de-AT", "en"], "de"],
    ["a browser language after unsupported ones", null, ["cs", "fr-FR", "PT-br"], "pt"],
    ["English when nothing fits", null, ["cs"], "en"],
    ["English with no browser languages", null, [], "en"],
    ["the browser's languages over an unsupported stored one", "fr", ["es-MX"], "es"],
    ["the browser's languages over a stored region tag", "de-AT", ["es"], "es"],
  ] as const)("takes %s", (_case, stored, preferred, expected) => {
    expect(chooseLanguage(stored, preferred)).toBe(expected);
  });

  it("reads the stored language and counts a failed read as nothing stored", () => {
    localStorage.setItem("lekta.language", "es");
    expect(chooseLanguage(undefined, ["de"])).toBe("es");
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("storage disabled");
    });
    expect(chooseLanguage(undefined, ["de"])).toBe("de");
  });
});

describe("setLanguage", () => {
  it("makes the language current and stores it", () => {
    setLanguage("pt");
    expect(currentLanguage()).toBe("pt");
    expect(localStorage.getItem("lekta.language")).toBe("pt");
  });

  it("changes the language even when it cannot be stored", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    setLanguage("de");
    expect(currentLanguage()).toBe("de");
  });

  it("names the languages in menu order", () => {
    expect(Object.entries(languageNames)).toEqual([
      ["en", "English"],
      ["pl", "Polski"],
      ["de", "Deutsch"],
      ["es", "Español"],
      ["pt", "Português"],
    ]);
  });
});
