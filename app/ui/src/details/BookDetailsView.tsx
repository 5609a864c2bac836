// One book of the library as an open volume over the shelf: the left page with the cover and
// the reading controls, the title page with the editable details. The frame runs every command;
// this view reports what the user did and plays the moves.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Book, BookFile, BookStatus, Metadata } from "../api";
import { translate } from "../i18n";
import { CoverArt } from "../library/CoverArt";
import { Icon } from "../library/Icon";
import type { View } from "../library/views";
import { accountOnlyFiles } from "../sync/syncFacts";
import { rowPlace } from "./bookFacts";
import { FileList, RatingStars, ReadButton, StatusChoice } from "./BookControls";
import { closingMs, coverAnimations, easing, motionAllowed, openingMs, pageCopy, pageTurnMs, rotation, sourceCover } from "./motion";
import { TitlePage } from "./TitlePage";

export interface BookDetailsViewProps {
  book: Book;
  busy: boolean;
  row: readonly Book[];
  series: readonly Book[];
  tagSuggestions: readonly string[];
  from: Element | null;
  covered: boolean;
  hidden: boolean;
  sendLabel: string;
  onClose(): void;
  onOpen(book: Book): void;
  onStar(): void;
  onEdit(): void;
  onRead(): void;
  onDownload(): void;
  /** Sends the book to the e-reader; without it, the view offers no sending. */
  onSend?: () => void;
  onSaveCopy(file: BookFile): void;
  onSetSeries(series: string, position: string): void;
  onStatus(status: BookStatus): void;
  onRate(rating: number | null): void;
  onView(view: View): void;
  onChange(metadata: Partial<Metadata>): void;
}

interface PendingTurn {
  forward: boolean;
  left: HTMLElement;
  right: HTMLElement;
}

export function BookDetailsView(props: BookDetailsViewProps) {
  const { book, busy } = props;
  const root = useRef<HTMLDivElement>(null);
  const volume = useRef<HTMLDivElement>(null);
  const leftPage = useRef<HTMLDivElement>(null);
  const titlePage = useRef<HTMLDivElement>(null);
  const front = useRef<HTMLDivElement>(null);
  const dim = useRef<HTMLDivElement>(null);
  const controls = useRef<HTMLDivElement>(null);
  const running = useRef<Animation[]>([]);
  const opening = useRef(false);
  const closing = useRef(false);
  const pending = useRef<PendingTurn | null>(null);
  const copies = useRef<HTMLElement[]>([]);
  const lastBook = useRef(book.id);
  const [frontShown, setFrontShown] = useState(false);
  const latest = useRef(props);
  latest.current = props;

  const place = rowPlace(
    props.row.map((b) => b.id),
    book.id,
  );
  const previous = props.row.find((b) => b.id === place.previous) ?? null;
  const next = props.row.find((b) => b.id === place.next) ?? null;

  const removeCopies = () => {
    copies.current.forEach((copy) => copy.remove());
    copies.current = [];
  };
  const stopAll = () => {
    running.current.forEach((animation) => animation.cancel());
    running.current = [];
    opening.current = false;
    removeCopies();
  };
  const parts = () =>
    volume.current && front.current && leftPage.current
      ? { volume: volume.current, front: front.current, left: leftPage.current, fading: [dim.current, controls.current].filter((e) => e !== null) }
      : null;
  const whenFinished = (animations: Animation[], then: () => void) => {
    running.current = animations;
    void Promise.all(animations.map((animation) => animation.finished)).then(
      () => {
        if (running.current !== animations) return;
        then();
      },
      () => undefined,
    );
  };
  const settle = () => {
    if (closing.current) {
      latest.current.onClose();
      return;
    }
    stopAll();
    setFrontShown(false);
  };

  // Opening: take the focus and, where motion is allowed, open the cover.
  useLayoutEffect(() => {
    root.current?.focus({ preventScroll: true });
    const p = parts();
    if (!p || !motionAllowed(root.current)) return;
    setFrontShown(true);
    opening.current = true;
    const animations = coverAnimations(p, sourceCover(latest.current.from, latest.current.book.id), openingMs);
    whenFinished(animations, settle);
    // The view opens once; later books arrive by page turns.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // When the view goes, the focus goes to the open button of the last book's card.
  useEffect(
    () => () => {
      running.current.forEach((animation) => animation.cancel());
      removeCopies();
      const id = lastBook.current;
      queueMicrotask(() => document.querySelector<HTMLElement>(`.book-card[data-book="${id}"] .card-open`)?.focus({ preventScroll: true }));
    },
    [],
  );

  const close = () => {
    if (closing.current) return;
    closing.current = true;
    const p = parts();
    if (!p || !motionAllowed(root.current)) {
      props.onClose();
      return;
    }
    if (opening.current && running.current.length > 0) {
      running.current.forEach((animation) => animation.reverse());
      whenFinished(running.current, () => latest.current.onClose());
      return;
    }
    stopAll();
    setFrontShown(true);
    const animations = coverAnimations(p, sourceCover(props.from, book.id), closingMs);
    animations.forEach((animation) => animation.reverse());
    whenFinished(animations, () => latest.current.onClose());
  };

  const step = (other: Book | null, forward: boolean) => {
    if (!other || other.id === book.id || closing.current) return;
    stopAll();
    setFrontShown(false);
    if (motionAllowed(root.current) && leftPage.current && titlePage.current) {
      pending.current = { forward, left: pageCopy(leftPage.current, forward ? "under" : "away"), right: pageCopy(titlePage.current, forward ? "away" : "under") };
    } else {
      pending.current = null;
    }
    props.onOpen(other);
  };

  // A new book after a step: turn the page over the copies of the old one.
  useLayoutEffect(() => {
    if (lastBook.current === book.id) return;
    lastBook.current = book.id;
    const turn = pending.current;
    pending.current = null;
    if (!turn || !volume.current || !leftPage.current || !titlePage.current) return;
    volume.current.append(turn.left, turn.right);
    copies.current = [turn.left, turn.right];
    const timing = { duration: pageTurnMs, easing, fill: "both" as const };
    const animations = turn.forward
      ? [
          turn.right.animate([{ transform: rotation(0) }, { transform: rotation(-180) }], timing),
          leftPage.current.animate([{ transform: rotation(180) }, { transform: rotation(0) }], timing),
        ]
      : [
          turn.left.animate([{ transform: rotation(0) }, { transform: rotation(180) }], timing),
          titlePage.current.animate([{ transform: rotation(-180) }, { transform: rotation(0) }], timing),
        ];
    whenFinished(animations, () => {
      running.current.forEach((animation) => animation.cancel());
      running.current = [];
      removeCopies();
    });
  }, [book.id]);

  // Keys on the whole window while the view exists.
  const keyActions = useRef({ close, previous: () => step(previous, false), next: () => step(next, true) });
  keyActions.current = { close, previous: () => step(previous, false), next: () => step(next, true) };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const now = latest.current;
      if (now.covered || now.hidden || event.defaultPrevented || event.metaKey || event.ctrlKey || event.altKey) return;
      if (event.key === "Escape") {
        event.preventDefault();
        keyActions.current.close();
        return;
      }
      const target = event.target as HTMLElement | null;
      if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA")) return;
      if (event.key === "ArrowRight") {
        event.preventDefault();
        keyActions.current.next();
      } else if (event.key === "ArrowLeft") {
        event.preventDefault();
        keyActions.current.previous();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const sendable = book.files.length > 0 || accountOnlyFiles(book).length > 0;
  const inSeries = (other: Book) => {
    const here = props.series.findIndex((b) => b.id === book.id);
    return props.series.findIndex((b) => b.id === other.id) > here;
  };

  return (
    <div
      ref={root}
      className="book-details"
      role="dialog"
      aria-modal="true"
      aria-label={translate("Book details")}
      tabIndex={-1}
      inert={props.hidden}
    >
      <div ref={dim} className="details-dim" onClick={close} />
      <div className="details-drag" data-drag-region="" />
      <div ref={controls} className="details-controls">
        <button type="button" className="round" aria-label={translate("Close book")} title={translate("Close (Esc)")} onClick={close}>
          <Icon name="close" />
        </button>
        <button
          type="button"
          className="round details-previous"
          aria-label={translate("Previous book")}
          title={previous ? previous.metadata.title + " (←)" : undefined}
          disabled={!previous}
          onClick={() => step(previous, false)}
        >
          <Icon name="chevron" />
        </button>
        <button
          type="button"
          className="round details-next"
          aria-label={translate("Next book")}
          title={next ? next.metadata.title + " (→)" : undefined}
          disabled={!next}
          onClick={() => step(next, true)}
        >
          <Icon name="chevron" />
        </button>
        {place.line && <p className="row-place">{translate("{n} of {total}", place.line)}</p>}
      </div>
      <div ref={volume} className="volume">
        <div ref={leftPage} className="left-page board" key={`left-${book.id}`}>
          <div className="left-cover">
            <CoverArt book={book} eager />
          </div>
          <RatingStars rating={book.rating} busy={busy} onRate={props.onRate} />
          <StatusChoice status={book.status} busy={busy} onStatus={props.onStatus} />
          <div className="details-actions">
            <ReadButton book={book} busy={busy} onRead={props.onRead} />
            {props.onSend && (
              <button type="button" disabled={busy || !sendable} onClick={props.onSend}>
                <Icon name="tablet" size={16} />
                <span>{props.sendLabel}</span>
              </button>
            )}
            <button type="button" title={translate("Edit details (⌘E)")} onClick={props.onEdit}>
              <Icon name="edit" size={16} />
              <span>{translate("Edit")}</span>
            </button>
          </div>
          <FileList book={book} busy={busy} onDownload={props.onDownload} onSaveCopy={props.onSaveCopy} />
        </div>
        <div ref={titlePage} className="book-page" key={`title-${book.id}`}>
          <button
            type="button"
            className={"star-ribbon" + (book.starred ? " on" : "")}
            aria-pressed={book.starred}
            aria-label={translate(book.starred ? "Remove star" : "Add star")}
            title={translate(book.starred ? "Remove star" : "Add star")}
            onClick={props.onStar}
          >
            <Icon name="star" size={15} filled={book.starred} />
          </button>
          <TitlePage
            book={book}
            busy={busy}
            series={props.series}
            tagSuggestions={props.tagSuggestions}
            onView={props.onView}
            onChange={props.onChange}
            onSetSeries={props.onSetSeries}
            onOpen={(other) => step(other, inSeries(other))}
          />
        </div>
        <div ref={front} className="front-cover" aria-hidden="true" hidden={!frontShown}>
          <CoverArt book={book} eager />
        </div>
      </div>
    </div>
  );
}
