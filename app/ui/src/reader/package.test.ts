import { describe, expect, it } from "vitest";
import { readPackage } from "./package";
import type { OpenedBook } from "./types";

function opened(body: string, sizes: Record<string, number>, opfPath = "OEBPS/content.opf"): OpenedBook {
  const opf = `<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0">${body}</package>`;
  return { file_id: 3, opf_path: opfPath, opf, sizes };
}

const xhtmlType = `media-type="application/xhtml+xml"`;

describe("readPackage", () => {
  it("lists the spine's readable documents with their sizes", () => {
    const book = opened(
      `<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:language>
         cs-CZ </dc:language><dc:language>en</dc:language></metadata>
       <manifest>
         <item id="a" href="text/a.xhtml" ${xhtmlType}/>
         <item id="b" href="text/b%20c.html" media-type="text/html"/>
         <item id="gone" href="text/gone.xhtml" ${xhtmlType}/>
         <item id="img" href="images/i.png" media-type="image/png"/>
         <item id="notes" href="../notes.xhtml" ${xhtmlType}/>
         <item id="empty" href="text/empty.xhtml" ${xhtmlType}/>
         <item id="web" href="http://example.com/x.xhtml" ${xhtmlType}/>
       </manifest>
       <spine>
         <itemref idref="a"/><itemref idref="missing"/><itemref idref="gone"/><itemref idref="img"/>
         <itemref idref="b" linear="yes"/><itemref idref="notes" linear="no"/><itemref idref="empty"/>
         <itemref idref="web"/><itemref idref="a"/>
       </spine>`,
      {
        "OEBPS/content.opf": 900,
        "OEBPS/text/a.xhtml": 1200,
        "OEBPS/text/b c.html": 300,
        "OEBPS/images/i.png": 50,
        "notes.xhtml": 70,
        "OEBPS/text/empty.xhtml": 0,
      },
    );
    expect(readPackage(book)).toEqual({
      chapters: [
        { path: "OEBPS/text/a.xhtml", size: 1200, linear: true },
        { path: "OEBPS/text/b c.html", size: 300, linear: true },
        { path: "notes.xhtml", size: 70, linear: false },
        { path: "OEBPS/text/empty.xhtml", size: 1, linear: true },
        { path: "OEBPS/text/a.xhtml", size: 1200, linear: true },
      ],
      language: "cs-CZ",
      toc: null,
    });
  });

  it("reads a spine where nothing is linear as if all were", () => {
    const book = opened(
      `<manifest><item id="a" href="a.xhtml" ${xhtmlType}/><item id="b" href="b.xhtml" ${xhtmlType}/></manifest>
       <spine><itemref idref="a" linear="no"/><itemref idref="b" linear="no"/></spine>`,
      { "OEBPS/a.xhtml": 5, "OEBPS/b.xhtml": 6 },
    );
    expect(readPackage(book).chapters.map((chapter) => chapter.linear)).toEqual([true, true]);
  });

  it("lets a later item replace an earlier one with the same id", () => {
    const book = opened(
      `<manifest><item id="a" href="old.xhtml" ${xhtmlType}/><item id="a" href="new.xhtml" ${xhtmlType}/></manifest>
       <spine><itemref idref="a"/></spine>`,
      { "OEBPS/old.xhtml": 5, "OEBPS/new.xhtml": 6 },
    );
    expect(readPackage(book).chapters).toEqual([{ path: "OEBPS/new.xhtml", size: 6, linear: true }]);
  });

  it("does not take names of object members for files", () => {
    const book = opened(
      `<manifest><item id="a" href="constructor" ${xhtmlType}/><item id="b" href="__proto__" ${xhtmlType}/></manifest>
       <spine><itemref idref="a"/><itemref idref="b"/></spine>`,
      {},
      "content.opf",
    );
    expect(readPackage(book).chapters).toEqual([]);
  });

  it.each([
    [
      "the nav item, before the spine's toc",
      `<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/><item id="n" href="nav.xhtml" properties="scripted nav" ${xhtmlType}/>`,
      `toc="ncx"`,
      "OEBPS/nav.xhtml",
    ],
    [
      "the spine's toc when no item is the nav",
      `<item id="other" href="other.ncx" media-type="application/x-dtbncx+xml"/><item id="t" href="toc.ncx" media-type="application/x-dtbncx+xml"/>`,
      `toc="t"`,
      "OEBPS/toc.ncx",
    ],
    [
      "the first NCX when the spine names none",
      `<item id="x" href="first.ncx" media-type="application/x-dtbncx+xml"/><item id="y" href="toc.ncx" media-type="application/x-dtbncx+xml"/>`,
      "",
      "OEBPS/first.ncx",
    ],
    [
      "the first NCX when the spine's toc names no item",
      `<item id="x" href="first.ncx" media-type="application/x-dtbncx+xml"/>`,
      `toc="nothing"`,
      "OEBPS/first.ncx",
    ],
    [
      "none when the chosen document is not in the EPUB",
      `<item id="n" href="missing-nav.xhtml" properties="nav" ${xhtmlType}/><item id="t" href="toc.ncx" media-type="application/x-dtbncx+xml"/>`,
      `toc="t"`,
      null,
    ],
    ["none when there is no such document", `<item id="a" href="a.xhtml" ${xhtmlType}/>`, "", null],
  ])("finds the contents document: %s", (_, items, spineAttributes, toc) => {
    const book = opened(`<manifest>${items}</manifest><spine ${spineAttributes}/>`, {
      "OEBPS/nav.xhtml": 1,
      "OEBPS/toc.ncx": 1,
      "OEBPS/other.ncx": 1,
      "OEBPS/first.ncx": 1,
    });
    expect(readPackage(book).toc).toBe(toc);
  });

  it("answers an empty pack for a package that is not XML", () => {
    const book: OpenedBook = { file_id: 1, opf_path: "content.opf", opf: "<package><manifest>", sizes: {} };
    expect(readPackage(book)).toEqual({ chapters: [], language: "", toc: null });
  });
});
