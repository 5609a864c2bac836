// One book on the shelf: a card of the grid or a row of the list. Drawn again only when one of
// its own inputs changes; every card shares the frame's one actions object.
import { memo, type MouseEvent } from "react";
import { statusLabels, statusOrder, type Book, type BookStatus } from "../api";
import { translate } from "../i18n";
import { SeriesButton } from "../details/SeriesEditor";
import { accountOnlyFiles } from "../sync/syncFacts";
import { authorsText, CoverArt } from "./CoverArt";
import { Icon } from "./Icon";

export interface CardActions {
  open(book: Book, modifiers: { toggle: boolean; range: boolean }): void;
  check(book: Book, range: boolean): void;
  star(book: Book): void;
  status(book: Book, status: BookStatus): void;
  edit(book: Book): void;
  editSeries(book: Book, field: "series" | "position" | null): void;
  saveSeries(book: Book, series: string, position: string): void;
  moveSeries(book: Book, step: 1 | -1): void;
}

export interface BookCardProps {
  book: Book;
  selected: boolean;
  checked: boolean;
  selecting: boolean;
  row: boolean;
  seriesField: "series" | "position" | null;
  busy: boolean;
  actions: CardActions;
  lent?: string;
  /** Loads the cover image at once instead of when it comes near the view. */
  eager?: boolean;
}

function formatsOf(book: Book): string {
  return book.files.map((file) => file.format.toUpperCase()).join(", ");
}

export const BookCard = memo(function BookCard({ book, selected, checked, selecting, row, seriesField, busy, actions, lent, eager = false }: BookCardProps) {
  const title = book.metadata.title;
  const absent = book.files.length === 0;
  const protectedFile = book.files.some((file) => file.protection === "drm") || book.elsewhere.some((file) => file.protection === "drm");
  const classes = ["book-card", row ? "book-row" : "", absent ? "absent" : "", lent ? "away" : "", selected ? "selected" : "", checked ? "checked ticked" : ""];
  const open = (event: MouseEvent) => actions.open(book, { toggle: event.ctrlKey || event.metaKey, range: event.shiftKey });
  const cloudText =
    accountOnlyFiles(book).length > 0
      ? translate("Downloads when you need it")
      : translate("The file of this book is on another of your devices.");
  return (
    <article className={classes.filter(Boolean).join(" ")} data-book={book.id}>
      <button
        type="button"
        className={row ? "card-open row-open" : "card-open"}
        aria-current={selected ? "true" : undefined}
        aria-label={selecting ? title : translate("Show details for {title}", { title })}
        aria-pressed={selecting ? checked : undefined}
        onClick={open}
      >
        <CoverArt book={book} eager={eager} card />
        <span className="card-text">
          <span className="card-title" title={title}>
            {title}
          </span>
          <span className="card-authors">{authorsText(book)}</span>
          {lent && <span className="card-lent">{lent}</span>}
        </span>
      </button>
      {row && (
        <>
          <span className="row-series">
            <SeriesButton
              book={book}
              input={seriesField}
              disabled={busy || selecting}
              onInput={(field) => actions.editSeries(book, field)}
              onSave={(series, position) => actions.saveSeries(book, series, position)}
              onMove={(step) => actions.moveSeries(book, step < 0 ? -1 : 1)}
            />
          </span>
          <span className="row-rating row-extra">{book.rating ? `★ ${book.rating}` : ""}</span>
          <span className="row-format row-extra">{formatsOf(book)}</span>
        </>
      )}
      <button
        type="button"
        role="checkbox"
        className={row ? "row-tick cover-control tick" : "cover-control tick"}
        aria-checked={checked}
        aria-label={translate("Select {title}", { title })}
        title={translate("Select")}
        disabled={busy}
        onClick={(event) => actions.check(book, event.shiftKey)}
      >
        <Icon name="tick" size={14} />
      </button>
      {absent && (
        <span className="cover-control cloud" title={cloudText}>
          <Icon name="cloud" size={14} />
          <span className="visually-hidden">{cloudText}</span>
        </span>
      )}
      {protectedFile && (
        <span className={row ? "row-lock cover-control lock" : "cover-control lock"} title={translate("Protected by DRM")}>
          <Icon name="lock" size={14} />
          <span className="visually-hidden">{translate("Protected by DRM")}</span>
        </span>
      )}
      <button
        type="button"
        className={row ? "row-edit cover-control edit" : "cover-control edit"}
        aria-label={translate("Edit {title}", { title })}
        title={translate("Edit details")}
        disabled={busy}
        onClick={() => actions.edit(book)}
      >
        <Icon name="edit" size={16} />
      </button>
      <button
        type="button"
        className={"cover-control star" + (book.starred ? " on" : "")}
        aria-pressed={book.starred}
        aria-label={translate(book.starred ? "Unstar {title}" : "Star {title}", { title })}
        disabled={busy}
        onClick={() => actions.star(book)}
      >
        <Icon name="star" size={16} filled={book.starred} />
      </button>
      <select
        className={(row ? "row-status " : "") + "cover-control status-pill" + (book.status === "none" ? " unset" : " on")}
        aria-label={translate("Reading status for {title}", { title })}
        value={book.status}
        disabled={busy}
        onChange={(event) => {
          const status = event.target.value as BookStatus;
          if (statusOrder.includes(status)) actions.status(book, status);
        }}
      >
        {statusOrder.map((status) => (
          <option key={status} value={status}>
            {translate(statusLabels[status])}
          </option>
        ))}
      </select>
    </article>
  );
});
