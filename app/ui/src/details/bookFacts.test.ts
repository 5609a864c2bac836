import { describe, expect, it } from "vitest";
import { makeBook } from "../library/testing";
import { accountOnlyFiles } from "../sync/syncFacts";
import { canRead, cleanTitle, imprintText, readLabel, rowPlace, sizeText } from "./bookFacts";
import { copyName, lastSegment } from "./detailsFlows";

const remote = (sha256: string, ready: boolean, format: "epub" | "pdf" = "epub", protection: "none" | "drm" = "none") => ({
  sha256,
  format,
  protection,
  size: 2048,
  ready,
});

describe("sizeText", () => {
  it.each([
    [0, "en", "1 KB"],
    [10, "en", "1 KB"],
    [1535, "en", "1 KB"],
    [1536, "en", "2 KB"],
    [1024 * 1024 - 1, "en", "1024 KB"],
    [1024 * 1024, "en", "1.0 MB"],
    [1_572_864, "en", "1.5 MB"],
    [1_572_864, "pl", "1,5 MB"],
    [1024 ** 3 - 1, "en", "1,024.0 MB"],
    [2 * 1024 ** 3, "en", "2 GB"],
    [1.25 * 1024 ** 3, "de", "1,3 GB"],
  ])("%d bytes in %s is %s", (bytes, language, text) => {
    expect(sizeText(bytes, language)).toBe(text);
  });
});

describe("accountOnlyFiles and canRead", () => {
  it("offers the ready account files only when the book has no file of its own", () => {
    const onlyRemote = makeBook({ id: 1, files: [], elsewhere: [remote("a", true), remote("b", false)] });
    expect(accountOnlyFiles(onlyRemote).map((f) => f.sha256)).toEqual(["a"]);
    const both = makeBook({ id: 2, elsewhere: [remote("a", true)] });
    expect(accountOnlyFiles(both)).toEqual([]);
  });

  it.each([
    ["a stored unprotected EPUB", makeBook({ id: 1 }), true],
    ["a stored EPUB with DRM only", makeBook({ id: 2, files: [{ id: 1, format: "epub", protection: "drm", path: "/a.epub", size: 1, sha256: "x" }] }), false],
    ["a stored PDF beside an account EPUB", makeBook({ id: 3, files: [{ id: 1, format: "pdf", protection: "none", path: "/a.pdf", size: 1, sha256: "x" }], elsewhere: [remote("a", true)] }), false],
    ["a ready account EPUB", makeBook({ id: 4, files: [], elsewhere: [remote("a", true)] }), true],
    ["an account EPUB not ready yet", makeBook({ id: 5, files: [], elsewhere: [remote("a", false)] }), false],
  ])("%s: readable %s", (_name, book, readable) => {
    expect(canRead(book)).toBe(readable);
  });
});

describe("readLabel", () => {
  it.each([
    [null, "Read"],
    [0, "Read"],
    [0.5, "Continue reading, 50%"],
    [0.999, "Read again"],
    [0.995, "Read again"],
    [0.9949, "Continue reading, 99%"],
  ])("progress %s reads %s", (progress, label) => {
    const book = makeBook({ id: 1, position: progress === null ? null : { chapter: "c.xhtml", offset: 0, progress } });
    expect(readLabel(book)).toBe(label);
  });
});

describe("rowPlace", () => {
  it.each([
    [[1, 2, 3], 1, { previous: null, next: 2, line: { n: 1, total: 3 } }],
    [[1, 2, 3], 2, { previous: 1, next: 3, line: { n: 2, total: 3 } }],
    [[1, 2, 3], 3, { previous: 2, next: null, line: { n: 3, total: 3 } }],
    [[7], 7, { previous: null, next: null, line: null }],
    [[1, 2], 9, { previous: null, next: null, line: null }],
  ])("row %j at %d", (row, id, place) => {
    expect(rowPlace(row, id)).toEqual(place);
  });
});

describe("texts made from a book", () => {
  it("cleans a typed title to one line", () => {
    expect(cleanTitle("  A\n  long \t title  ")).toBe("A long title");
    expect(cleanTitle(" \n ")).toBe("");
  });

  it("writes the imprint from the publisher and the year, leaving out the empty ones", () => {
    expect(imprintText(makeBook({ id: 1, publisher: "Tor", published: "2019-05-01" }))).toBe("Tor, 2019");
    expect(imprintText(makeBook({ id: 1, published: "2019" }))).toBe("2019");
    expect(imprintText(makeBook({ id: 1 }))).toBe("");
  });

  it("proposes a copy's name with unsafe signs replaced and the stored extension", () => {
    const file = { id: 1, format: "epub" as const, protection: "none" as const, path: "/lib/books/x/Book.EPUB", size: 1, sha256: "s" };
    expect(copyName(makeBook({ id: 1, title: 'What? A "Tale": 1/2', authors: ["Ann", "Bo"] }), file)).toBe("What- A -Tale-- 1-2 - Ann.epub");
    expect(copyName(makeBook({ id: 1, title: "T" }), { ...file, path: "/lib/noextension" })).toBe("T.epub");
    expect(copyName(makeBook({ id: 1, title: "x".repeat(200) }), file)).toBe("x".repeat(120) + ".epub");
  });

  it("names a saved copy by the chosen path's last segment", () => {
    expect(lastSegment("/home/me/Book.epub")).toBe("Book.epub");
    expect(lastSegment("C:\\books\\Book.pdf")).toBe("Book.pdf");
  });
});
