import { describe, expect, it } from "vitest";
import { readContents } from "./contents";

const ncx = (navMap: string) => `<?xml version="1.0" encoding="UTF-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><head/><navMap>${navMap}</navMap></ncx>`;

const point = (label: string, src: string, inner = "") =>
  `<navPoint><navLabel><text>${label}</text></navLabel><content src="${src}"/>${inner}</navPoint>`;

const navDocument = (body: string) => `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>t</title></head><body>${body}</body></html>`;

describe("readContents", () => {
  it("walks an NCX depth-first", () => {
    const text = ncx(
      point("Part  One\n  begins", "text/p1.xhtml", point("Chapter 1", "text/c1.xhtml#start", point("Deep", "../top.xhtml"))) +
        point("   ", "text/blank.xhtml") +
        point("Web", "http://example.com/") +
        `<navPoint><navLabel><text>No target</text></navLabel></navPoint>` +
        point("Part Two", "text/p2.xhtml", point("Chapter 2", "text/c2.xhtml")),
    );
    expect(readContents(text, "OEBPS/toc.ncx")).toEqual([
      { label: "Part One begins", path: "OEBPS/text/p1.xhtml", fragment: "", depth: 0 },
      { label: "Chapter 1", path: "OEBPS/text/c1.xhtml", fragment: "start", depth: 1 },
      { label: "Deep", path: "top.xhtml", fragment: "", depth: 2 },
      { label: "Part Two", path: "OEBPS/text/p2.xhtml", fragment: "", depth: 0 },
      { label: "Chapter 2", path: "OEBPS/text/c2.xhtml", fragment: "", depth: 1 },
    ]);
  });

  it("reads an NCX that is not well-formed through the HTML parser", () => {
    const text = ncx(point("One &amp; only", "a.xhtml") + point("Broken &nbsp; one", "b.xhtml#x"));
    expect(readContents(text, "toc.ncx")).toEqual([
      { label: "One & only", path: "a.xhtml", fragment: "", depth: 0 },
      { label: "Broken one", path: "b.xhtml", fragment: "x", depth: 0 },
    ]);
  });

  it("takes the nav whose epub:type holds toc, and walks its lists", () => {
    const text = navDocument(`
      <nav epub:type="landmarks"><ol><li><a href="cover.xhtml">Cover</a></li></ol></nav>
      <nav epub:type="other toc" id="toc"><h1>Contents</h1>
        <ol>
          <li><a href="text/one.xhtml"><span>One</span> <em>and</em>   a half</a>
            <ol><li><a href="text/one.xhtml#s1">Section 1</a></li></ol>
          </li>
          <li><span>Part without link</span>
            <ol><li><a href="text/two.xhtml">Two</a></li></ol>
          </li>
          <li><a href="mailto:a@b.c">Mail</a></li>
          <li><a>No href</a></li>
          <li><a href="#here">Here</a></li>
        </ol>
      </nav>`);
    expect(readContents(text, "EPUB/nav.xhtml")).toEqual([
      { label: "One and a half", path: "EPUB/text/one.xhtml", fragment: "", depth: 0 },
      { label: "Section 1", path: "EPUB/text/one.xhtml", fragment: "s1", depth: 1 },
      { label: "Two", path: "EPUB/text/two.xhtml", fragment: "", depth: 1 },
      { label: "Here", path: "EPUB/nav.xhtml", fragment: "here", depth: 0 },
    ]);
  });

  it("takes the first nav when none is typed toc", () => {
    const text = navDocument(`
      <nav><ol><li><a href="a.xhtml">First nav</a></li></ol></nav>
      <nav epub:type="landmarks"><ol><li><a href="b.xhtml">Second nav</a></li></ol></nav>`);
    expect(readContents(text, "nav.xhtml").map((entry) => entry.label)).toEqual(["First nav"]);
  });

  it("reads a navigation document that is not well-formed through the HTML parser", () => {
    const text = `<html><body><nav epub:type="page-list"><ol><li><a href="p.xhtml">Page</a></ol></nav>
      <nav epub:type="toc"><ol><li><a href="a.xhtml">A&nbsp;<br>B</a><li><a href="b.xhtml">C</a></ol></nav></body></html>`;
    expect(readContents(text, "x/nav.xhtml")).toEqual([
      { label: "A B", path: "x/a.xhtml", fragment: "", depth: 0 },
      { label: "C", path: "x/b.xhtml", fragment: "", depth: 0 },
    ]);
  });

  it.each([
    ["a document without nav or navMap", navDocument("<p>Nothing</p>")],
    ["a nav without a list", navDocument("<nav epub:type='toc'><p>Nothing</p></nav>")],
    ["an empty NCX", ncx("")],
  ])("answers no entries for %s", (_, text) => {
    expect(readContents(text, "nav.xhtml")).toEqual([]);
  });
});
