// The reader's functions over real EPUBs written by pandoc and calibre.

import { describe, expect, it } from "vitest";
import { decodeBookText, prepareChapter, readContents, readPackage, resolveHref } from "./index";
import { fixtureBook, type FixtureBookName } from "./testing/fixtureBooks";

const pandocContents = (prefix: string) => [
  ["First Chapter", `${prefix}ch001.xhtml`, "first", 0],
  ["A Section Inside", `${prefix}ch001.xhtml`, "a-section-inside", 1],
  ["Second Chapter", `${prefix}ch002.xhtml`, "second", 0],
];
const calibreContents = [
  ["Vessels of Glass", "book_split_000.html", "", 0],
  ["First Chapter", "book_split_001.html", "", 0],
  ["A Section Inside", "book_split_002.html", "", 1],
  ["Second Chapter", "book_split_003.html", "", 0],
];
const calibreChapters = ["book_split_000.html", "book_split_001.html", "book_split_002.html", "book_split_003.html"];
const pandocChapters = ["EPUB/text/title_page.xhtml", "EPUB/text/ch001.xhtml", "EPUB/text/ch002.xhtml"];

const expectations: [FixtureBookName, { chapters: string[]; language: string; toc: string; contents: unknown[][] }][] = [
  ["pandoc-epub3", { chapters: pandocChapters, language: "cs", toc: "EPUB/nav.xhtml", contents: pandocContents("EPUB/text/") }],
  [
    "pandoc-epub2",
    {
      chapters: pandocChapters,
      language: "cs",
      toc: "EPUB/toc.ncx",
      contents: [["Vessels of Glass", "EPUB/text/title_page.xhtml", "", 0], ...pandocContents("EPUB/text/")],
    },
  ],
  ["calibre-epub2", { chapters: calibreChapters, language: "en", toc: "toc.ncx", contents: calibreContents }],
  ["calibre-epub3", { chapters: calibreChapters, language: "en", toc: "nav.xhtml", contents: calibreContents }],
];

describe.each(expectations)("the %s book", (name, expected) => {
  const book = fixtureBook(name);
  const pack = readPackage(book.opened);

  it("reads its chapters, language and contents", () => {
    expect(pack.chapters).toEqual(
      expected.chapters.map((path) => ({ path, size: book.opened.sizes[path], linear: true })),
    );
    expect(pack.language).toBe(expected.language);
    expect(pack.toc).toBe(expected.toc);
    const contents = readContents(decodeBookText(book.bytes(pack.toc!)), pack.toc!);
    expect(contents.map((entry) => [entry.label, entry.path, entry.fragment, entry.depth])).toEqual(expected.contents);
  });

  it("prepares every chapter with its styles, images and links leading into the book", () => {
    const chapterPaths = new Set(pack.chapters.map((chapter) => chapter.path));
    const prepared = new Map(
      pack.chapters.map((chapter) => {
        const address = `book://localhost/7/${chapter.path}`;
        const text = prepareChapter(decodeBookText(book.bytes(chapter.path)), address, pack.language);
        return [chapter.path, new DOMParser().parseFromString(text, "text/html")];
      }),
    );

    for (const [path, document] of prepared) {
      expect(document.head.querySelector("base")?.getAttribute("href")).toBe(`book://localhost/7/${path}`);
      expect(document.documentElement.lang).not.toBe("");
      const sheets = Array.from(document.head.querySelectorAll("link"), (link) => resolveHref(path, link.getAttribute("href")!)!.path);
      expect(sheets.length).toBeGreaterThan(0);
      for (const sheet of [...sheets, ...Array.from(document.images, (image) => resolveHref(path, image.getAttribute("src")!)!.path)]) {
        expect(book.opened.sizes).toHaveProperty([sheet]);
      }
      for (const link of Array.from(document.body.querySelectorAll("a[href]"))) {
        const target = resolveHref(path, link.getAttribute("href")!);
        expect(target && chapterPaths.has(target.path)).toBe(true);
        if (target!.fragment !== "") expect(prepared.get(target!.path)!.getElementById(target!.fragment)).not.toBeNull();
      }
    }

    const text = Array.from(prepared.values(), (document) => document.body.textContent).join(" ");
    expect(text).toContain("Příliš žluťoučký kůň");
    expect(text).toContain("Second chapter text.");
  });
});
