// Reading a book's table of contents, from an NCX or an EPUB navigation document.

import { resolveHref } from "./href";
import { elementsNamed, parseMarkup } from "./markup";
import type { ContentsEntry } from "./types";

const opsNamespace = "http://www.idpf.org/2007/ops";

function firstChild(parent: Element, ...localNames: string[]): Element | undefined {
  return Array.from(parent.children).find((child) => localNames.includes(child.localName));
}

/** Collects contents entries, keeping only those that lead into the book and have a label. */
class ContentsCollector {
  readonly entries: ContentsEntry[] = [];

  constructor(private readonly documentPath: string) {}

  add(labelElement: Element | undefined, href: string | null | undefined, depth: number): void {
    if (labelElement === undefined || href == null) return;
    const label = (labelElement.textContent ?? "").replace(/\s+/g, " ").trim();
    const target = resolveHref(this.documentPath, href);
    if (label === "" || target === null) return;
    this.entries.push({ label, path: target.path, fragment: target.fragment, depth });
  }
}

function walkNavPoints(parent: Element, depth: number, collector: ContentsCollector): void {
  for (const point of Array.from(parent.children)) {
    if (point.localName.toLowerCase() !== "navpoint") continue;
    const content = firstChild(point, "content");
    collector.add(firstChild(point, "navLabel", "navlabel"), content?.getAttribute("src"), depth);
    walkNavPoints(point, depth + 1, collector);
  }
}

function walkNavList(list: Element | undefined, depth: number, collector: ContentsCollector): void {
  if (list === undefined) return;
  for (const item of Array.from(list.children)) {
    const link = firstChild(item, "a");
    collector.add(link, link?.getAttribute("href"), depth);
    walkNavList(firstChild(item, "ol"), depth + 1, collector);
  }
}

function isTocNav(nav: Element): boolean {
  const type = nav.getAttributeNS(opsNamespace, "type") ?? nav.getAttribute("epub:type") ?? "";
  return type.split(/\s+/).includes("toc");
}

/** Reads the table of contents document `text`, found at `documentPath` inside the book. */
export function readContents(text: string, documentPath: string): ContentsEntry[] {
  const document = parseMarkup(text);
  const collector = new ContentsCollector(documentPath);
  const navMap = elementsNamed(document, "navMap")[0] ?? elementsNamed(document, "navmap")[0];
  if (navMap !== undefined) {
    walkNavPoints(navMap, 0, collector);
  } else {
    const navs = elementsNamed(document, "nav");
    const nav = navs.find(isTocNav) ?? navs[0];
    if (nav !== undefined) walkNavList(firstChild(nav, "ol"), 0, collector);
  }
  return collector.entries;
}

