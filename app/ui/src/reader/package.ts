// Reading an opened book's package document into the reader's list of chapters.

import { resolveHref } from "./href";
import { elementsNamed } from "./markup";
import type { ChapterEntry, OpenedBook, ReaderPack } from "./types";

interface ManifestEntry {
  path: string;
  type: string;
  properties: string[];
}

const ncxType = "application/x-dtbncx+xml";

function readManifest(opf: Document, opfPath: string): Map<string, ManifestEntry> {
  const manifest = new Map<string, ManifestEntry>();
  for (const item of elementsNamed(opf, "item")) {
    const href = item.getAttribute("href");
    const target = href === null ? null : resolveHref(opfPath, href);
    manifest.set(item.getAttribute("id") ?? "", {
      path: target?.path ?? "",
      type: item.getAttribute("media-type") ?? "",
      properties: (item.getAttribute("properties") ?? "").split(/\s+/).filter((word) => word !== ""),
    });
  }
  return manifest;
}

function readSpine(opf: Document, manifest: Map<string, ManifestEntry>, sizes: Record<string, number>): ChapterEntry[] {
  const chapters: ChapterEntry[] = [];
  for (const itemref of elementsNamed(opf, "itemref")) {
    const entry = manifest.get(itemref.getAttribute("idref") ?? "");
    if (!entry || !Object.hasOwn(sizes, entry.path) || !entry.type.includes("html")) continue;
    chapters.push({
      path: entry.path,
      size: Math.max(1, sizes[entry.path]),
      linear: itemref.getAttribute("linear") !== "no",
    });
  }
  if (!chapters.some((chapter) => chapter.linear)) {
    for (const chapter of chapters) chapter.linear = true;
  }
  return chapters;
}

function findContents(opf: Document, manifest: Map<string, ManifestEntry>, sizes: Record<string, number>): string | null {
  const entries = [...manifest.values()];
  const tocId = elementsNamed(opf, "spine")[0]?.getAttribute("toc");
  const contents =
    entries.find((entry) => entry.properties.includes("nav")) ??
    (tocId != null ? manifest.get(tocId) : undefined) ??
    entries.find((entry) => entry.type === ncxType);
  return contents && Object.hasOwn(sizes, contents.path) ? contents.path : null;
}

/** Reads the package document of an opened book. */
export function readPackage(book: OpenedBook): ReaderPack {
  const opf = new DOMParser().parseFromString(book.opf, "application/xml");
  const manifest = readManifest(opf, book.opf_path);
  return {
    chapters: readSpine(opf, manifest, book.sizes),
    language: elementsNamed(opf, "language")[0]?.textContent?.trim() ?? "",
    toc: findContents(opf, manifest, book.sizes),
  };
}
