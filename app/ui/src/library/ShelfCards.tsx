// The cards of the shelf, grid or list. Only the rows near the visible part of the shelf are in
// the document, each placed at its offset in a box as tall as all rows together, so a library of
// any size costs the same to show and to scroll. The arrow keys step between cards by their
// place in the shown books, and the shelf scrolls to the book that is open.
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState, type FocusEvent, type KeyboardEvent, type RefObject } from "react";
import type { Book } from "../api";
import { BookCard, type CardActions } from "./BookCard";

export interface ShelfCardsProps {
  books: readonly Book[];
  list: boolean;
  /** The element that scrolls the shelf; the cards sit below its other content. */
  shelf: RefObject<HTMLElement | null>;
  selection: ReadonlySet<number>;
  openBook: number | null;
  seriesField: { id: number; field: "series" | "position" } | null;
  busy: boolean;
  actions: CardActions;
  /** The note on the cards of lent books, by uuid. */
  lent?: ReadonlyMap<string, string>;
}

const estimatedRowHeight = { grid: 290, list: 56 };
const overscanRows = 3;

function pixels(style: CSSStyleDeclaration, property: string): number {
  const value = parseFloat(style.getPropertyValue(property));
  return Number.isFinite(value) ? value : 0;
}

interface RowLayout {
  /** The cards in one row: as many as the grid's auto-fill rule lays side by side, 1 in the list. */
  columns: number;
  /** The space between two rows. */
  gap: number;
}

const listLayout: RowLayout = { columns: 1, gap: 0 };

/**
 * The list's layout, or the grid's as last measured: a change between list and grid draws the
 * shelf once in its new layout (unless the grid's columns have changed meanwhile), not first in
 * the other one's.
 */
function useRowLayout(rows: RefObject<HTMLDivElement | null>, list: boolean): RowLayout {
  const [grid, setGrid] = useState<RowLayout>(listLayout);
  useLayoutEffect(() => {
    const box = rows.current;
    if (!box || list) return;
    const measure = () => {
      const style = getComputedStyle(box);
      const min = pixels(style, "--grid-min");
      const columnGap = pixels(style, "--grid-column-gap");
      const columns = min > 0 ? Math.max(1, Math.floor((box.clientWidth + columnGap) / (min + columnGap))) : 1;
      const gap = pixels(style, "--grid-row-gap");
      setGrid((was) => (was.columns === columns && was.gap === gap ? was : { columns, gap }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [rows, list]);
  return list ? listLayout : grid;
}

/** The books drawn last: their places in the shown books, their ids and the layout. */
interface DrawnCards {
  places: number[];
  ids: number[];
  list: boolean;
}

/**
 * How many rows to keep ready beyond the view. The first books shown, and a change that puts
 * other books where the view is (another view, sort, search or layout), draw the rows in view
 * alone first and the rows kept ready two frames later, once the change is on the screen. A new
 * listing that leaves the drawn books where they were (a book starred, a status set) keeps every
 * card as it is.
 */
function useRowsKeptReady(books: readonly Book[], list: boolean, drawn: RefObject<DrawnCards | null>): number {
  const shown = useRef<{ books: readonly Book[]; list: boolean } | null>(null);
  const waiting = useRef(false);
  if (shown.current?.books !== books || shown.current.list !== list) {
    const last = drawn.current;
    const alike = last !== null && last.list === list && last.ids.every((id, at) => books[last.places[at]]?.id === id);
    shown.current = { books, list };
    waiting.current = !alike;
  }
  const [, drawAgain] = useReducer((count: number) => count + 1, 0);
  useEffect(() => {
    if (!waiting.current) return;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        waiting.current = false;
        drawAgain();
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [books, list]);
  return waiting.current ? 0 : overscanRows;
}

/** Where an element's layout box starts, from the top of the page, whatever is scrolled. */
function layoutTop(element: HTMLElement): number {
  let top = 0;
  for (let at: HTMLElement | null = element; at; at = at.offsetParent as HTMLElement | null) top += at.offsetTop;
  return top;
}

/** Where the rows start in the shelf's scrolled content: below the hero, whatever its size. */
function useRowsOffset(rows: RefObject<HTMLDivElement | null>, shelf: RefObject<HTMLElement | null>): number {
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    const box = rows.current;
    const scroller = shelf.current;
    if (!box || !scroller) return;
    const next = layoutTop(box) - layoutTop(scroller);
    if (next !== offset) setOffset(next);
  });
  return offset;
}

export function ShelfCards({ books, list, shelf, selection, openBook, seriesField, busy, actions, lent }: ShelfCardsProps) {
  const rows = useRef<HTMLDivElement>(null);
  const { columns, gap } = useRowLayout(rows, list);
  const offset = useRowsOffset(rows, shelf);
  const rowCount = Math.ceil(books.length / columns);
  const drawn = useRef<DrawnCards | null>(null);
  const overscan = useRowsKeptReady(books, list, drawn);
  // The row holding the focused card stays in the document while the shelf scrolls away from
  // it, so that the focus is not lost.
  const focusedRow = useRef<number | null>(null);
  const rangeExtractor = useCallback((range: Range) => {
    const drawn = defaultRangeExtractor(range);
    const kept = focusedRow.current;
    if (kept === null || kept >= range.count || drawn.includes(kept)) return drawn;
    return [...drawn, kept].sort((a, b) => a - b);
  }, []);
  // A row's measured height belongs to its layout: the list's rows are not placed by the
  // heights the grid's rows had, nor the grid's by the list's.
  const rowKey = useCallback((index: number) => `${list ? "list" : columns}:${index}`, [list, columns]);
  const virtualizer = useVirtualizer({
    count: rowCount,
    getItemKey: rowKey,
    getScrollElement: () => shelf.current,
    estimateSize: () => (list ? estimatedRowHeight.list : estimatedRowHeight.grid),
    overscan,
    scrollMargin: offset,
    gap,
    rangeExtractor,
  });
  const selecting = selection.size > 0;
  const items = virtualizer.getVirtualItems();
  const places: number[] = [];
  for (const row of items) {
    for (let place = row.index * columns; place < Math.min(books.length, (row.index + 1) * columns); place++) places.push(place);
  }
  drawn.current = { places, ids: places.map((place) => books[place].id), list };
  // The covers of the first screenful load at once, so the window opens with them; the rest load
  // as they come near.
  const firstScreen = shelf.current?.clientHeight ?? 0;

  // A card that the keyboard moved to is focused once its row is drawn.
  const focusWanted = useRef<number | null>(null);
  useLayoutEffect(() => {
    const id = focusWanted.current;
    if (id === null) return;
    const button = rows.current?.querySelector<HTMLElement>(`article[data-book="${id}"] .card-open`);
    if (!button) return;
    focusWanted.current = null;
    button.focus();
  });

  const rowOf = (id: number) => {
    const at = books.findIndex((book) => book.id === id);
    return at < 0 ? -1 : Math.floor(at / columns);
  };

  // The open book stays in view while the details view steps through the shelf.
  useEffect(() => {
    if (openBook === null) return;
    const row = rowOf(openBook);
    if (row >= 0) virtualizer.scrollToIndex(row, { align: "auto" });
    // Only a new open book moves the shelf, not a change of the list around it.
  }, [openBook]);

  // The first frame that shows cards, for measuring the window on a large library.
  const painted = useRef(false);
  useEffect(() => {
    if (painted.current || books.length === 0) return;
    painted.current = true;
    requestAnimationFrame(() => performance.mark("lekta:shelf-painted"));
  }, [books]);

  const onFocus = (event: FocusEvent) => {
    const id = (event.target as HTMLElement).closest("article")?.dataset.book;
    const at = books.findIndex((book) => String(book.id) === id);
    focusedRow.current = at < 0 ? null : Math.floor(at / columns);
  };
  const onBlur = (event: FocusEvent) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) focusedRow.current = null;
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const steps: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns };
    if (!(event.key in steps)) return;
    const target = event.target as HTMLElement;
    if (!target.classList.contains("card-open")) return;
    event.preventDefault();
    const from = books.findIndex((book) => String(book.id) === target.closest("article")?.dataset.book);
    const next = from < 0 ? undefined : books[from + steps[event.key]];
    if (!next) return;
    focusWanted.current = next.id;
    virtualizer.scrollToIndex(Math.floor((from + steps[event.key]) / columns), { align: "auto" });
    const button = rows.current?.querySelector<HTMLElement>(`article[data-book="${next.id}"] .card-open`);
    if (button) {
      focusWanted.current = null;
      button.focus();
    }
  };

  return (
    <div className={(list ? "book-list" : "book-grid") + (selecting ? " selecting" : "")} onKeyDown={onKeyDown} onFocus={onFocus} onBlur={onBlur}>
      <div className="shelf-rows" ref={rows} style={{ height: virtualizer.getTotalSize() }}>
        {items.map((row) => (
          <div
            key={row.key}
            className="shelf-row"
            data-index={row.index}
            ref={virtualizer.measureElement}
            style={{ top: row.start - offset }}
          >
            {books.slice(row.index * columns, (row.index + 1) * columns).map((book) => (
              <BookCard
                key={book.id}
                book={book}
                eager={row.start < firstScreen}
                selected={book.id === openBook}
                checked={selection.has(book.id)}
                selecting={selecting}
                row={list}
                seriesField={seriesField?.id === book.id ? seriesField.field : null}
                busy={busy}
                actions={actions}
                lent={lent?.get(book.uuid)}
              />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
