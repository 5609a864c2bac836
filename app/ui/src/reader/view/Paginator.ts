// The Paginator drives the reader's frame: it loads one prepared chapter at a time, lays it
// out in columns at the frame's size and shows one page (one column or a spread of two) by
// shifting the body sideways. The frame is sandboxed without scripts, so nothing inside it
// runs; everything here is measured and moved from the page's side.
import { layoutSheetId, layoutStyleSheet } from "./layoutSheet";
import type { PageLayout } from "./look";
import { motionAllowed } from "./motion";

interface ListedText {
  node: Text;
  /** Characters of the body's text before this node. */
  start: number;
}

/** The smallest index in 0 … count − 1 for which `holds` is true (false before it, true from it on), else count. */
export function firstIndexWhere(count: number, holds: (index: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (holds(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}

function isBlank(text: string): boolean {
  return !/[^\t\n\f\r ]/.test(text);
}

export class Paginator {
  page = 0;
  pages = 1;
  step = 1;
  /** Characters of text in the shown chapter. */
  length = 0;
  private texts: ListedText[] = [];
  private loads = 0;
  /** The sideways shift the body has from the last go-to. */
  private shift = 0;

  constructor(private readonly frame: HTMLIFrameElement) {}

  /** The shown chapter's document, once a show has finished. */
  get document(): Document | null {
    return this.frame.contentDocument;
  }

  /** Loads a prepared chapter; false when a later show overtook this one or the frame has no document. */
  async show(html: string): Promise<boolean> {
    const load = ++this.loads;
    await new Promise<void>((resolve) => {
      this.frame.addEventListener("load", () => resolve(), { once: true });
      this.frame.srcdoc = html;
    });
    const loaded = this.frame.contentDocument;
    if (load !== this.loads || loaded === null) return false;
    await loaded.fonts?.ready;
    const document = this.frame.contentDocument;
    if (load !== this.loads || document === null || document.body === null) return false;
    this.indexText(document);
    this.page = 0;
    this.shift = 0;
    return true;
  }

  private indexText(document: Document): void {
    this.texts = [];
    this.length = 0;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode() as Text | null; node !== null; node = walker.nextNode() as Text | null) {
      const text = node.data;
      if (!isBlank(text) && node.parentElement?.localName !== "style") {
        this.texts.push({ node, start: this.length });
      }
      this.length += text.length;
    }
  }

  /** Lays the chapter out for `layout` and shows the current page again with the new step. */
  layout(layout: PageLayout): void {
    const document = this.document;
    if (document === null || document.body === null) return;
    const width = layout.width / layout.scale;
    const height = layout.height / layout.scale;
    const gap = layout.gap / layout.scale;
    const frame = this.frame.style;
    frame.width = `${width}px`;
    frame.height = `${height}px`;
    frame.transformOrigin = "0 0";
    frame.transform = `scale(${layout.scale})`;

    let sheet = document.getElementById(layoutSheetId);
    if (sheet === null) {
      sheet = document.createElement("style");
      sheet.id = layoutSheetId;
      document.head.append(sheet);
    }
    sheet.textContent = layoutStyleSheet(layout, width, height, gap);

    this.step = width + gap;
    const content = document.createRange();
    content.selectNodeContents(document.body);
    const right = content.getBoundingClientRect().right + this.shift;
    // A page ends at its last column's edge plus the gap after it: the spaces that end lines
    // hang a little beyond the column, and that overhang opens no page of its own.
    this.pages = Math.max(1, Math.floor((right - 1) / this.step) + 1);
    this.goTo(this.page);
  }

  goTo(page: number): void {
    this.page = Math.min(Math.max(0, page), this.pages - 1);
    this.shift = this.page * this.step;
    const document = this.document;
    if (document?.body == null) return;
    document.body.style.transform = `translateX(${-this.shift}px)`;
    // Nothing inside the frame can scroll it by itself; keep the viewport at its origin anyway.
    document.scrollingElement?.scrollTo?.(0, 0);
  }

  /** Slides the current page in from the side it is turned from (+1 from the right). */
  animate(direction: number): void {
    const body = this.document?.body;
    if (body == null || !motionAllowed(body)) return;
    const to = -this.page * this.step;
    body.animate(
      [
        { opacity: 0, transform: `translateX(${direction * 26 + to}px)` },
        { opacity: 1, transform: `translateX(${to}px)` },
      ],
      { duration: 260, easing: "cubic-bezier(.2, .7, .2, 1)" },
    );
  }

  private pageOfRect(rect: DOMRect | undefined): number {
    if (rect === undefined) return 0;
    return Math.floor((rect.left + this.page * this.step + 1) / this.step);
  }

  /** The page that shows the character at `offset` of the chapter's text. */
  pageOfOffset(offset: number): number {
    if (this.texts.length === 0) return 0;
    const index = Math.max(0, firstIndexWhere(this.texts.length, (i) => this.texts[i].start > offset) - 1);
    const { node, start } = this.texts[index];
    const at = Math.min(Math.max(0, offset - start), Math.max(0, node.length - 1));
    const range = node.ownerDocument.createRange();
    range.setStart(node, at);
    range.setEnd(node, node.length);
    const rect = Array.from(range.getClientRects()).find((r) => r.width > 0);
    return this.pageOfRect(rect);
  }

  /** The page of the element with the id (or else the name) `name`; page 0 when there is none. */
  pageOfFragment(name: string): number {
    const document = this.document;
    if (document === null) return 0;
    const target = document.getElementById(name) ?? document.getElementsByName(name)[0] ?? null;
    if (target === null) return 0;
    const rect = target.getClientRects()[0] ?? target.parentElement?.getClientRects()[0];
    return this.pageOfRect(rect);
  }

  /** The offset of the first character shown on the current page. */
  offset(): number {
    const reaches = (range: Range): boolean => {
      const rects = range.getClientRects();
      return rects.length > 0 && rects[rects.length - 1].right > 1;
    };
    const whole = (index: number): Range => {
      const range = this.texts[index].node.ownerDocument.createRange();
      range.selectNodeContents(this.texts[index].node);
      return range;
    };
    const index = firstIndexWhere(this.texts.length, (i) => reaches(whole(i)));
    if (index === this.texts.length) return this.length;
    const { node, start } = this.texts[index];
    const within = firstIndexWhere(node.length, (i) => {
      const range = node.ownerDocument.createRange();
      range.setStart(node, 0);
      range.setEnd(node, i + 1);
      return reaches(range);
    });
    return start + within;
  }

  /** The element of the chapter at a point given in the page's client coordinates. */
  elementAt(clientX: number, clientY: number, scale: number): Element | null {
    const document = this.document;
    if (document === null) return null;
    const box = this.frame.getBoundingClientRect();
    return document.elementFromPoint((clientX - box.left) / scale, (clientY - box.top) / scale);
  }
}
