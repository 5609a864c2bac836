// The reader's course of work, apart from what it looks like: opening the book, moving to
// chapters and pages, links, contents, Back, keys, wheel and look. The Reader component
// renders what a session holds and is told to render again after every change.
import { bookUrl, type Book, type Bytes, type OpenedBook, type ReadingPosition } from "../../api";
import { translateError } from "../../i18n";
import { decodeBookText, prepareChapter, readContents, readPackage, resolveHref } from "..";
import type { ContentsEntry, ReaderPack } from "../types";
import { ChapterCache } from "./chapterCache";
import { keyAction, WheelGesture, type KeyPress } from "./input";
import { columnsFor, loadLook, pageLayout, saveLook, stepScale, type PageLayout, type ReaderLook } from "./look";
import { Paginator } from "./Paginator";
import { nextLinearChapter, progressOf, type ReaderLocation } from "./readingPlace";

/** The commands the reader sends. */
export interface ReaderApi {
  openBook(id: number): Promise<OpenedBook>;
  readBookFile(fileId: number, path: string): Promise<Bytes>;
  openLink(url: string): Promise<unknown>;
}

/** What the reader reports to its host. */
export interface ReaderHost {
  onPosition(position: ReadingPosition): void;
  onError(text: string): void;
}

export interface OpenedReaderBook {
  fileId: number;
  pack: ReaderPack;
  contents: ContentsEntry[];
}

export type ReaderPanel = "contents" | "settings" | "end" | null;

export type ChapterTarget =
  | { kind: "first" }
  | { kind: "last" }
  | { kind: "offset"; offset: number }
  | { kind: "fragment"; fragment: string };

interface Place {
  chapter: number;
  offset: number;
}

/** The elements a session measures and draws in. */
export interface ReaderElements {
  frame: HTMLIFrameElement;
  textArea: HTMLElement;
  spread: HTMLElement;
}

/** Saved progress from which a book counts as read to its end and opens at its beginning. */
const readToTheEnd = 0.995;

function asBytes(bytes: Bytes): Uint8Array {
  return bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
}

function targetOf(fragment: string): ChapterTarget {
  return fragment === "" ? { kind: "first" } : { kind: "fragment", fragment };
}

export class ReaderSession {
  opened: OpenedReaderBook | null = null;
  location: ReaderLocation | null = null;
  failure: string | null = null;
  turning = true;
  panel: ReaderPanel = null;
  look: ReaderLook = loadLook();
  columns: 1 | 2 = 2;
  backList: Place[] = [];
  /** Offset of the first character on the page. */
  offset = 0;
  shownChapter = -1;
  busy = false;
  closing = false;

  private paginator: Paginator | null = null;
  private elements: ReaderElements | null = null;
  private cache: ChapterCache | null = null;
  private readonly wheelGesture = new WheelGesture();
  private ended = false;
  private started = false;

  constructor(
    private readonly book: Book,
    private readonly api: ReaderApi,
    private readonly host: () => ReaderHost,
    private readonly changed: () => void,
    private readonly whenClosing: () => void,
  ) {}

  /** Takes the elements to draw in; the paginator is made on the frame. */
  attach(elements: ReaderElements): void {
    this.elements = elements;
    if (this.paginator === null) this.paginator = new Paginator(elements.frame);
    this.ended = false;
  }

  /** The session's component is gone: results still under way are dropped. */
  end(): void {
    this.ended = true;
  }

  private get stopped(): boolean {
    return this.closing || this.ended;
  }

  get progress(): number {
    if (this.opened === null || this.location === null) return 0;
    return progressOf(this.opened.pack.chapters, this.location);
  }

  /** Opens the book and places the reader without reporting the place. */
  async open(): Promise<void> {
    if (this.started) return;
    this.started = true;
    try {
      const answer = await this.api.openBook(this.book.id);
      const pack = readPackage(answer);
      if (pack.chapters.length === 0) throw new Error("This EPUB has no readable chapters.");
      let contents: ContentsEntry[] = [];
      if (pack.toc !== null) {
        const bytes = await this.api.readBookFile(answer.file_id, pack.toc);
        contents = readContents(decodeBookText(asBytes(bytes)), pack.toc);
      }
      if (this.stopped) return;
      const opened: OpenedReaderBook = { fileId: answer.file_id, pack, contents };
      this.opened = opened;
      this.cache = new ChapterCache((index) => this.prepare(opened, index));
      this.changed();

      const saved = this.book.position;
      const savedChapter = saved ? pack.chapters.findIndex((c) => c.path === saved.chapter) : -1;
      if (saved && savedChapter >= 0 && (saved.progress ?? 0) < readToTheEnd) {
        await this.go(savedChapter, { kind: "offset", offset: saved.offset }, { remember: false });
      } else {
        const first = pack.chapters.findIndex((c) => c.linear);
        await this.go(first, { kind: "first" }, { remember: false });
      }
    } catch (error) {
      if (this.stopped) return;
      this.failure = translateError(error);
      this.turning = false;
      this.changed();
    }
  }

  private async prepare(opened: OpenedReaderBook, index: number): Promise<string> {
    const chapter = opened.pack.chapters[index];
    const bytes = await this.api.readBookFile(opened.fileId, chapter.path);
    return prepareChapter(decodeBookText(asBytes(bytes)), bookUrl(opened.fileId, chapter.path), opened.pack.language);
  }

  /** The layout for the text area as it is now. */
  private currentLayout(): PageLayout {
    const { textArea, spread } = this.elements!;
    return pageLayout(this.look, textArea.clientWidth, textArea.clientHeight, columnsFor(spread.clientWidth));
  }

  /** Moves to a chapter (loading it when another one is shown) and to a page in it. */
  async go(
    chapter: number,
    target: ChapterTarget,
    options: { remember?: boolean; direction?: number } = {},
  ): Promise<void> {
    const { remember = true, direction = 0 } = options;
    const paginator = this.paginator;
    const opened = this.opened;
    if (paginator === null || opened === null || this.cache === null || this.busy) return;
    this.busy = true;
    try {
      if (chapter !== this.shownChapter) {
        const html = await this.cache.get(chapter);
        if (this.ended) return;
        this.turning = true;
        this.changed();
        if (!(await paginator.show(html))) return;
        if (this.ended) return;
        this.shownChapter = chapter;
        paginator.goTo(0);
        paginator.layout(this.currentLayout());
      }
      const page =
        target.kind === "first"
          ? 0
          : target.kind === "last"
            ? paginator.pages - 1
            : target.kind === "offset"
              ? paginator.pageOfOffset(target.offset)
              : paginator.pageOfFragment(target.fragment);
      paginator.goTo(page);
      if (direction !== 0) paginator.animate(direction);
      this.record(remember);
      if (target.kind === "offset") this.offset = target.offset;
      const next = nextLinearChapter(opened.pack.chapters, chapter, 1);
      if (next !== null) this.cache.prefetch(next);
    } catch (error) {
      if (this.ended) return;
      const text = translateError(error);
      if (this.shownChapter < 0) this.failure = text;
      else this.host().onError(text);
    } finally {
      this.busy = false;
      this.turning = false;
      this.changed();
    }
  }

  /** Takes the paginator's place as the location and reports it when asked to. */
  private record(remember: boolean): void {
    const paginator = this.paginator!;
    this.location = { chapter: this.shownChapter, page: paginator.page, pages: paginator.pages };
    this.offset = paginator.offset();
    const chapter = this.opened?.pack.chapters[this.shownChapter];
    if (remember && chapter?.linear) {
      this.host().onPosition({ chapter: chapter.path, offset: this.offset, progress: this.progress });
    }
  }

  /** Turns a page forward (+1) or back (−1), across chapters when needed. */
  turn(direction: 1 | -1): void {
    const paginator = this.paginator;
    const location = this.location;
    if (paginator === null || location === null || this.opened === null || this.busy) return;
    this.panel = null;
    const page = location.page + direction;
    if (page >= 0 && page < location.pages) {
      paginator.goTo(page);
      paginator.animate(direction);
      this.record(true);
      this.changed();
      return;
    }
    const next = nextLinearChapter(this.opened.pack.chapters, location.chapter, direction);
    if (next !== null) {
      void this.go(next, { kind: direction > 0 ? "first" : "last" }, { direction });
    } else if (direction > 0) {
      this.panel = "end";
    }
    this.changed();
  }

  /** The link of the chapter under a point of the page, if any. */
  linkAt(clientX: number, clientY: number): Element | null {
    if (this.shownChapter < 0) return null;
    return this.paginator?.elementAt(clientX, clientY, this.look.scale)?.closest("a[href]") ?? null;
  }

  /** A click over the text at a point of the page: follows the link there, if any. Answers whether it was a link. */
  click(clientX: number, clientY: number): boolean {
    this.setPanel(null);
    const link = this.linkAt(clientX, clientY);
    if (link === null || this.opened === null || this.location === null) return false;
    const href = link.getAttribute("href") ?? "";
    const chapters = this.opened.pack.chapters;
    const target = resolveHref(chapters[this.shownChapter].path, href);
    if (target === null) {
      this.api.openLink(href).catch((error: unknown) => this.host().onError(translateError(error)));
      return true;
    }
    const index = chapters.findIndex((c) => c.path === target.path);
    if (index < 0 || this.busy) return true;
    this.backList = [...this.backList, { chapter: this.shownChapter, offset: this.offset }];
    void this.go(index, targetOf(target.fragment));
    return true;
  }

  /** Goes to a contents entry; an entry outside the chapters, or a choice while busy, does nothing. */
  choose(entry: ContentsEntry): void {
    if (this.opened === null || this.busy) return;
    const index = this.opened.pack.chapters.findIndex((c) => c.path === entry.path);
    if (index < 0) return;
    this.panel = null;
    this.changed();
    void this.go(index, targetOf(entry.fragment));
  }

  back(): void {
    if (this.busy || this.backList.length === 0) return;
    const place = this.backList[this.backList.length - 1];
    this.backList = this.backList.slice(0, -1);
    this.changed();
    void this.go(place.chapter, { kind: "offset", offset: place.offset });
  }

  /** Lays the shown chapter out again for the current size and look, keeping the first character on the page. */
  relayout(): void {
    if (this.elements === null) return;
    const columns = columnsFor(this.elements.spread.clientWidth);
    if (columns !== this.columns) {
      this.columns = columns;
      this.changed();
    }
    const paginator = this.paginator;
    if (paginator === null || this.shownChapter < 0 || this.busy) return;
    paginator.layout(this.currentLayout());
    paginator.goTo(paginator.pageOfOffset(this.offset));
    this.location = { chapter: this.shownChapter, page: paginator.page, pages: paginator.pages };
    this.changed();
  }

  setPanel(panel: ReaderPanel): void {
    if (panel === this.panel) return;
    this.panel = panel;
    this.changed();
  }

  togglePanel(panel: Exclude<ReaderPanel, null>): void {
    this.setPanel(this.panel === panel ? null : panel);
  }

  /** A new look takes effect at once: it is stored and the component lays the chapter out again. */
  setLook(look: ReaderLook): void {
    if (look === this.look) return;
    this.look = look;
    saveLook(look);
    this.changed();
  }

  close(): void {
    if (this.closing) return;
    this.closing = true;
    this.changed();
    this.whenClosing();
  }

  /** A key press on the window; answers whether the reader acted on it (its default is then prevented). */
  key(press: KeyPress & { defaultPrevented: boolean }, covered: boolean): boolean {
    if (covered || press.defaultPrevented) return false;
    switch (keyAction(press)) {
      case "larger":
        this.setLook(stepScale(this.look, 1));
        return true;
      case "smaller":
        this.setLook(stepScale(this.look, -1));
        return true;
      case "escape":
        if (this.panel !== null) this.setPanel(null);
        else this.close();
        return true;
      case "next":
        this.turn(1);
        return true;
      case "previous":
        this.turn(-1);
        return true;
      case null:
        return false;
    }
  }

  /** A wheel event over the reader outside its panels. */
  wheel(time: number, deltaX: number, deltaY: number, ctrlKey: boolean): void {
    if (this.panel !== null || ctrlKey) return;
    const direction = this.wheelGesture.take(time, deltaX, deltaY);
    if (direction !== 0) this.turn(direction);
  }
}
