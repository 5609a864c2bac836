// A book's series and its place in it: the line over the title, the button that shows them and
// the two-input editor that replaces the button. The list layout's series cell uses them too.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Book } from "../api";
import { translate } from "../i18n";
import { Icon } from "../library/Icon";
import type { View } from "../library/views";

export type SeriesInput = "series" | "position";

/** A series position as the page writes a number. */
export function seriesNumber(position: number): string {
  return new Intl.NumberFormat(undefined, { maximumFractionDigits: 20, useGrouping: false }).format(position);
}

function seriesButtonLabel(book: Book): string {
  const { title, series, series_index: position } = book.metadata;
  if (series === null) return translate("Add {title} to a series", { title });
  if (position === null) return translate("Edit series of {title}: {series}", { title, series });
  return translate("Edit series of {title}: {series}, book {position}", { title, series, position: seriesNumber(position) });
}

export interface SeriesEditorProps {
  book: Book;
  input: SeriesInput;
  onSave(series: string, position: string): void;
  /** Closes the editor; `focusBack` asks for the focus to return to the series button. */
  onClose(focusBack: boolean): void;
  onMove?(step: number): void;
}

export function SeriesEditor({ book, input, onSave, onClose, onMove }: SeriesEditorProps) {
  const startSeries = book.metadata.series ?? "";
  const startPosition = book.metadata.series_index === null ? "" : seriesNumber(book.metadata.series_index);
  const [series, setSeries] = useState(startSeries);
  const [position, setPosition] = useState(startPosition);
  const seriesInput = useRef<HTMLInputElement>(null);
  const positionInput = useRef<HTMLInputElement>(null);
  const committed = useRef(false);

  useEffect(() => {
    const element = input === "series" ? seriesInput.current : positionInput.current;
    element?.focus();
    element?.select();
  }, [input]);

  const commit = (save: boolean) => {
    if (committed.current) return;
    committed.current = true;
    if (save && (series !== startSeries || position !== startPosition)) onSave(series, position);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>, which: SeriesInput) => {
    if (event.key === "Enter") {
      event.preventDefault();
      commit(true);
      onClose(true);
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      commit(false);
      onClose(true);
    } else if (which === "position" && onMove && (event.key === "ArrowDown" || event.key === "ArrowUp")) {
      event.preventDefault();
      commit(true);
      onMove(event.key === "ArrowDown" ? 1 : -1);
    }
  };

  return (
    <span
      className="series-editor"
      onBlur={(event) => {
        const to = event.relatedTarget as Node | null;
        if (to !== seriesInput.current && to !== positionInput.current) {
          const wasCommitted = committed.current;
          commit(true);
          if (!wasCommitted) onClose(false);
        }
      }}
    >
      <input
        ref={seriesInput}
        list="series-names"
        value={series}
        placeholder={translate("Series")}
        aria-label={translate("Series of {title}", { title: book.metadata.title })}
        onChange={(event) => setSeries(event.target.value)}
        onKeyDown={(event) => onKeyDown(event, "series")}
      />
      <input
        ref={positionInput}
        className="series-number"
        inputMode="decimal"
        value={position}
        placeholder="#"
        aria-label={translate("Position of {title} in its series", { title: book.metadata.title })}
        title={onMove ? translate("Up and down arrows go to the next book") : undefined}
        onChange={(event) => setPosition(event.target.value)}
        onKeyDown={(event) => onKeyDown(event, "position")}
      />
    </span>
  );
}

export interface SeriesButtonProps {
  book: Book;
  input: SeriesInput | null;
  disabled: boolean;
  onInput(input: SeriesInput | null): void;
  onSave(series: string, position: string): void;
  onMove?(step: number): void;
}

export function SeriesButton({ book, input, disabled, onInput, onSave, onMove }: SeriesButtonProps) {
  const button = useRef<HTMLButtonElement>(null);
  const focusBack = useRef(false);
  useEffect(() => {
    if (input === null && focusBack.current) {
      focusBack.current = false;
      button.current?.focus();
    }
  }, [input]);

  if (input !== null) {
    return (
      <SeriesEditor
        key={book.id}
        book={book}
        input={input}
        onSave={onSave}
        onMove={onMove}
        onClose={(back) => {
          focusBack.current = back;
          onInput(null);
        }}
      />
    );
  }
  const { series, series_index: position } = book.metadata;
  return (
    <button
      ref={button}
      type="button"
      className={"series-show" + (series === null ? " none" : "")}
      aria-label={seriesButtonLabel(book)}
      title={series !== null ? translate("Edit series") : undefined}
      disabled={disabled}
      onClick={(event) => {
        const onNumber = (event.target as Element).closest?.(".series-number") !== null;
        onInput(onNumber ? "position" : "series");
      }}
    >
      <span>{series ?? translate("Add series")}</span>
      {series !== null && <span className="series-number">{position === null ? "#" : seriesNumber(position)}</span>}
      <Icon name="edit" size={14} />
    </button>
  );
}

/** The series line over the title: a link to the series' view, then the series button. */
export function SeriesLine(props: { book: Book; busy: boolean; onView(view: View): void; onSave(series: string, position: string): void }) {
  const [input, setInput] = useState<SeriesInput | null>(null);
  const { series, series_index: position } = props.book.metadata;
  return (
    <div className="series-line">
      {series !== null && input === null && (
        <button type="button" className="link" onClick={() => props.onView({ kind: "series", name: series })}>
          {position === null ? series : translate("{series}, book {position}", { series, position: seriesNumber(position) })}
        </button>
      )}
      <SeriesButton book={props.book} input={input} disabled={props.busy} onInput={setInput} onSave={props.onSave} />
    </div>
  );
}
