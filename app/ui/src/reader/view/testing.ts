// Test helpers for the reader's screen: small EPUBs made up of given chapters, served by a
// fake command client as the native side would answer them, and a stand-in for the
// Paginator that counts pages by characters, since jsdom lays nothing out.
import { vi } from "vitest";
import type { Book, OpenedBook } from "../../api";
import type { PageLayout } from "./look";
import type { ReaderApi } from "./readerSession";

export interface MadeChapter {
  name: string;
  body: string;
  linear?: boolean;
  /** Written into the chapter instead of the usual head and body. */
  whole?: string;
}

export interface MadeBook {
  opened: OpenedBook;
  files: Record<string, string>;
}

/** An EPUB 3 whose chapters lie in OEBPS/ and whose navigation document lists `contents`. */
export function makeBook(chapters: MadeChapter[], contents: [string, string][] = []): MadeBook {
  const files: Record<string, string> = {};
  const items = chapters.map((c, i) => `<item id="c${i}" href="${c.name}" media-type="application/xhtml+xml"/>`);
  const spine = chapters.map((c, i) => `<itemref idref="c${i}"${c.linear === false ? ' linear="no"' : ""}/>`);
  for (const chapter of chapters) {
    files[`OEBPS/${chapter.name}`] =
      chapter.whole ??
      `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>${chapter.body}</body></html>`;
  }
  if (contents.length > 0) {
    items.push('<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>');
    const entries = contents.map(([label, href]) => `<li><a href="${href}">${label}</a></li>`).join("");
    files["OEBPS/nav.xhtml"] =
      `<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body><nav epub:type="toc"><ol>${entries}</ol></nav></body></html>`;
  }
  const opf =
    `<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">` +
    `<dc:language>en</dc:language></metadata><manifest>${items.join("")}</manifest><spine>${spine.join("")}</spine></package>`;
  const sizes = Object.fromEntries(Object.entries(files).map(([path, text]) => [path, new TextEncoder().encode(text).length]));
  return { opened: { file_id: 7, opf_path: "OEBPS/content.opf", opf, sizes }, files };
}

/** A command client over a made book; `failing` paths answer an error once each time they are read. */
export function bookApi(book: MadeBook) {
  const reads: string[] = [];
  const failing = new Set<string>();
  const api = {
    openBook: vi.fn(async (_id: number) => book.opened),
    readBookFile: vi.fn(async (_fileId: number, path: string) => {
      reads.push(path);
      if (failing.has(path)) throw "archive error: No such file";
      const text = book.files[path];
      if (text === undefined) throw "archive error: No such file";
      return new TextEncoder().encode(text);
    }),
    openLink: vi.fn(async (_url: string) => null),
  } satisfies ReaderApi;
  return { api, reads, failing };
}

export function bookRecord(overrides: Partial<Book> = {}): Book {
  return {
    id: 3,
    uuid: "u-3",
    metadata: {
      title: "Vessels of Glass",
      authors: ["Ana Testwriter"],
      language: null,
      publisher: null,
      description: null,
      identifiers: [],
      series: null,
      series_index: null,
      tags: [],
      published: null,
    },
    added_at: "2026-01-01 00:00:00",
    starred: false,
    status: "reading",
    rating: null,
    cover_path: null,
    position: null,
    files: [],
    elsewhere: [],
    ...overrides,
  };
}

/** Characters on one page of the stand-in: fewer at larger text sizes. */
export function charactersPerPage(scale: number): number {
  return Math.round(46 / scale);
}

/**
 * Counts pages by characters: page n holds characters n × per page onwards. It parses what
 * it is shown, so tests see the prepared chapter, and points at whatever `pointAt` chose.
 */
export class CountingPaginator {
  static made: CountingPaginator[] = [];
  page = 0;
  pages = 1;
  step = 1;
  length = 0;
  document: Document | null = null;
  shown: string[] = [];
  pointed: Element | null = null;
  private perPage = 40;

  constructor(readonly frame: HTMLIFrameElement) {
    CountingPaginator.made.push(this);
  }

  async show(html: string): Promise<boolean> {
    await Promise.resolve();
    this.shown.push(html);
    this.frame.srcdoc = html;
    this.document = new DOMParser().parseFromString(html, "text/html");
    this.length = this.document.body.textContent?.length ?? 0;
    this.page = 0;
    return true;
  }

  layout(layout: PageLayout): void {
    this.perPage = charactersPerPage(layout.scale);
    this.pages = Math.max(1, Math.ceil(this.length / this.perPage));
    this.goTo(this.page);
  }

  goTo(page: number): void {
    this.page = Math.min(Math.max(0, page), this.pages - 1);
  }

  animate(): void {}

  pageOfOffset(offset: number): number {
    return Math.min(Math.floor(offset / this.perPage), this.pages - 1);
  }

  pageOfFragment(name: string): number {
    const target = this.document?.getElementById(name);
    if (!target || !this.document) return 0;
    const range = this.document.createRange();
    range.setStart(this.document.body, 0);
    range.setEndBefore(target);
    return this.pageOfOffset(range.toString().length);
  }

  offset(): number {
    return Math.min(this.page * this.perPage, this.length);
  }

  /** Makes the next click land on the element matched by `selector`. */
  pointAt(selector: string): void {
    this.pointed = this.document?.querySelector(selector) ?? null;
  }

  elementAt(): Element | null {
    return this.pointed;
  }
}
