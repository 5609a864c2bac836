// The coloured header of the shelf: the view's title, a summary line, its actions and, when
// full, the spines of up to 12 books with the reading ones first. A spine shows the same
// card-sized copy of its cover as the book's card, which is larger than the open spine.
import { useMemo, useRef, useState, type ReactNode } from "react";
import type { Book } from "../api";
import { translate } from "../i18n";
import { CoverArt } from "./CoverArt";
import { librarySummary } from "./views";

export const heroSpines = 12;

export interface LibraryHeroProps {
  title: string;
  books: Book[] | null;
  compact: boolean;
  busy: boolean;
  onOpen(book: Book, cover: Element | null): void;
  onPick(): void;
  actions?: ReactNode;
}

/** The books shown as spines: reading books first, each group in its order, at most 12. */
export function spineBooks(books: readonly Book[]): Book[] {
  const reading: Book[] = [];
  const others: Book[] = [];
  for (const book of books) {
    if (book.status === "reading") {
      reading.push(book);
      if (reading.length === heroSpines) break;
    } else if (others.length < heroSpines) {
      others.push(book);
    }
  }
  return [...reading, ...others].slice(0, heroSpines);
}

export function LibraryHero({ title, books, compact, busy, onOpen, onPick, actions }: LibraryHeroProps) {
  const [entered, setEntered] = useState<number | null>(null);
  const covers = useRef(new Map<number, HTMLDivElement | null>());
  // Both walk the whole shelf: once per list, not on every redraw of the frame.
  const allSpines = useMemo(() => (books ? spineBooks(books) : []), [books]);
  const summary = useMemo(() => (books ? librarySummary(books) : "\u00a0"), [books]);
  const spines = compact ? [] : allSpines;
  const openId = spines.some((book) => book.id === entered) ? entered : (spines[0]?.id ?? null);
  return (
    <header className={"view-header board" + (compact ? " compact" : "")} data-drag-region="">
      <div className="hero-text">
        <h1 title={title}>{title}</h1>
        <p className="hero-summary">{summary}</p>
        <div className="hero-actions">
          {actions}
          {!compact && books && books.length > 1 && (
            <button type="button" className="hero-pick" disabled={busy} onClick={onPick}>
              {translate("Pick one for me")}
            </button>
          )}
        </div>
      </div>
      {spines.length > 0 && (
        <div className="hero-spines" aria-hidden="true" data-closed={spines.length - 1} style={{ ["--closed" as string]: spines.length - 1 }}>
          {spines.map((book) => (
            <button
              type="button"
              key={book.id}
              className={"spine" + (book.id === openId ? " open hero-cover" : "")}
              title={book.metadata.title}
              tabIndex={-1}
              disabled={busy}
              onPointerEnter={() => setEntered(book.id)}
              onMouseEnter={() => setEntered(book.id)}
              onClick={() => onOpen(book, covers.current.get(book.id) ?? null)}
            >
              <CoverArt book={book} eager card ref={(element) => void covers.current.set(book.id, element)} />
            </button>
          ))}
        </div>
      )}
    </header>
  );
}
