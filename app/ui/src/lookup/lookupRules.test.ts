import { describe, expect, it } from "vitest";
import type { Metadata, MetadataCandidate } from "../api";
import { makeBook } from "../library/testing";
import { fieldsChosenInAdvance, foundText, isSame, lookupPatch, matchLine, newIdentifiers, shownRows, fieldText, type FieldKey } from "./lookupRules";

const meta = (change: Partial<Metadata>): Metadata => ({ ...makeBook({ id: 1, title: "" }).metadata, authors: [], ...change });
const candidate = (source: string, change: Partial<Metadata>): MetadataCandidate => ({
  source,
  metadata: meta(change),
  cover_query: { title: change.title ?? null, authors: [], identifiers: {} },
});

describe("fieldText", () => {
  it.each([
    [{ series: "Dune", series_index: 2.5 }, "series", "Dune #2.5"],
    [{ series: "Dune", series_index: null }, "series", "Dune"],
    [{ series: null, series_index: 3 }, "series", ""],
    [{ authors: ["A", "B"] }, "authors", "A, B"],
    [{ publisher: null }, "publisher", ""],
    [{ identifiers: ["isbn:1", "google:x"] }, "identifiers", "isbn:1, google:x"],
  ] as [Partial<Metadata>, FieldKey, string][])("%j %s", (change, key, text) => {
    expect(fieldText(meta(change), key)).toBe(text);
  });
});

describe("comparing a match with the form", () => {
  it("counts identifiers as new only when no current one matches without case", () => {
    const current = meta({ identifiers: ["isbn:123"] });
    const match = meta({ identifiers: ["ISBN:123", "google:x"] });
    expect(newIdentifiers(current, match)).toEqual(["google:x"]);
    expect(foundText(current, match, "identifiers")).toBe("google:x");
    expect(isSame(current, match, "identifiers")).toBe(false);
    expect(isSame(current, meta({ identifiers: ["ISBN:123"] }), "identifiers")).toBe(true);
    expect(lookupPatch(current, match, new Set(["identifiers"]))).toEqual({ identifiers: ["isbn:123", "google:x"] });
  });

  it("chooses in advance only the fields that are empty now, and identifiers when there are new ones", () => {
    const current = meta({ title: "Dune", authors: ["Frank Herbert"], publisher: null, tags: [], identifiers: ["isbn:1"] });
    const match = meta({ title: "Dune (novel)", authors: ["Frank Herbert"], publisher: "Chilton", published: "1965-08-01", tags: ["SF"], identifiers: ["isbn:1"] });
    expect([...fieldsChosenInAdvance(current, match)].sort()).toEqual(["published", "publisher", "tags"]);
    expect(isSame(current, match, "authors")).toBe(true);
    expect(isSame(current, match, "title")).toBe(false);
    expect(shownRows(match).map((row) => row.key)).toEqual(["title", "authors", "publisher", "published", "tags", "identifiers"]);
  });

  it("patches only the chosen fields, the series with its position", () => {
    const current = meta({ title: "Old", identifiers: [] });
    const match = meta({ title: "New", series: "Dune", series_index: null, publisher: "P", tags: ["SF"], language: "eng" });
    expect(lookupPatch(current, match, new Set(["series", "tags", "language"]))).toEqual({
      series: "Dune",
      series_index: null,
      tags: ["SF"],
      language: "eng",
    });
    expect(lookupPatch(current, match, new Set())).toEqual({});
  });
});

describe("matchLine", () => {
  it.each([
    [candidate("Google", { published: "1965-08-01", identifiers: ["google:x", "isbn:0441013597"] }), "Google · 1965 · ISBN 0441013597"],
    [candidate("Amazon", { publisher: "Chilton", published: null, identifiers: [] }), "Amazon · Chilton"],
    [candidate("", { publisher: "Ace", identifiers: ["ISBN:1"] }), "Ace"],
  ])("%#", (match, line) => {
    expect(matchLine(match)).toBe(line);
  });
});
