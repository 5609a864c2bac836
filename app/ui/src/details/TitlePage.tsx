// The title page of the details view: series line, title, authors, description, tags, the
// series shelf and the imprint. Title, description and tags are edited in place.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Book, Metadata } from "../api";
import { shortcutText, translate } from "../i18n";
import { TokenField } from "../dialogs/TokenField";
import { CoverArt } from "../library/CoverArt";
import { Icon } from "../library/Icon";
import type { View } from "../library/views";
import { cleanTitle, imprintText } from "./bookFacts";
import { SeriesLine, seriesNumber } from "./SeriesEditor";

export interface TitlePageProps {
  book: Book;
  busy: boolean;
  series: readonly Book[];
  tagSuggestions: readonly string[];
  onView(view: View): void;
  onChange(metadata: Partial<Metadata>): void;
  onSetSeries(series: string, position: string): void;
  onOpen(book: Book): void;
}

/** One opening of an editor commits once; later commits of that opening do nothing. */
function useOnce() {
  const done = useRef(false);
  return {
    open: () => {
      done.current = false;
    },
    run: (job: () => void) => {
      if (done.current) return;
      done.current = true;
      job();
    },
  };
}

export function TitleField(props: { title: string; busy: boolean; onSave(title: string): void }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(props.title);
  const once = useOnce();
  const area = useRef<HTMLTextAreaElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const giveBack = useRef(false);

  useEffect(() => {
    if (editing) {
      area.current?.focus();
      area.current?.select();
    } else if (giveBack.current) {
      giveBack.current = false;
      button.current?.focus();
    }
  }, [editing]);

  const commit = (save: boolean) =>
    once.run(() => {
      const title = cleanTitle(text);
      if (save && title !== "" && title !== props.title) props.onSave(title);
      setEditing(false);
    });

  if (editing) {
    return (
      <textarea
        ref={area}
        className="title-field"
        rows={1}
        aria-label={translate("Title")}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter" && event.key !== "Escape") return;
          event.preventDefault();
          event.stopPropagation();
          giveBack.current = true;
          commit(event.key === "Enter");
        }}
        onBlur={() => commit(true)}
      />
    );
  }
  return (
    <h1 className="title-field">
      <button
        ref={button}
        type="button"
        title={translate("Click to change the title")}
        disabled={props.busy}
        onClick={() => {
          once.open();
          setText(props.title);
          setEditing(true);
        }}
      >
        {props.title}
      </button>
    </h1>
  );
}

export function DescriptionField(props: { description: string | null; busy: boolean; onSave(description: string | null): void }) {
  const description = props.description ?? "";
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(description);
  const once = useOnce();
  const area = useRef<HTMLTextAreaElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const giveBack = useRef(false);

  useEffect(() => {
    if (editing) {
      const element = area.current;
      element?.focus();
      element?.setSelectionRange(element.value.length, element.value.length);
    } else if (giveBack.current) {
      giveBack.current = false;
      button.current?.focus();
    }
  }, [editing]);

  const commit = (save: boolean, focusBack: boolean) =>
    once.run(() => {
      const next = text.trim();
      if (save && next !== description.trim()) props.onSave(next === "" ? null : next);
      giveBack.current = focusBack;
      setEditing(false);
    });

  if (editing) {
    return (
      <div
        className="description-field editing"
        onBlur={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) commit(true, false);
        }}
      >
        <textarea
          ref={area}
          aria-label={translate("Description")}
          placeholder={translate("What is this book about? What did you think of it?")}
          value={text}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event: KeyboardEvent) => {
            if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              commit(false, true);
            } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              commit(true, true);
            }
          }}
        />
        <div className="description-buttons">
          <button type="button" className="quiet" onMouseDown={(event) => event.preventDefault()} onClick={() => commit(false, true)}>
            {translate("Cancel")}
          </button>
          <button type="button" className="primary" title={shortcutText("⌘↩")} onMouseDown={(event) => event.preventDefault()} onClick={() => commit(true, true)}>
            {translate("Save")}
          </button>
        </div>
      </div>
    );
  }
  const open = () => {
    once.open();
    setText(description);
    setEditing(true);
  };
  if (description.trim() === "") {
    return (
      <button ref={button} type="button" className="description-field empty quiet" disabled={props.busy} onClick={open}>
        <Icon name="edit" size={16} />
        <span>{translate("Write your own description")}</span>
      </button>
    );
  }
  return (
    <div className="description-field">
      <p>{description}</p>
      <button
        ref={button}
        type="button"
        className="quiet"
        aria-label={translate("Edit description")}
        title={translate("Edit description")}
        disabled={props.busy}
        onClick={open}
      >
        <Icon name="edit" size={14} />
      </button>
    </div>
  );
}

export function Byline(props: { authors: readonly string[]; onView(view: View): void }) {
  if (props.authors.length === 0) return <p className="byline">{translate("Unknown author")}</p>;
  return (
    <p className="byline">
      {props.authors.map((name, index) => (
        <span key={name}>
          {index > 0 && ", "}
          <button type="button" className="link" onClick={() => props.onView({ kind: "author", name })}>
            {name}
          </button>
        </span>
      ))}
    </p>
  );
}

function Tags(props: { tags: readonly string[]; suggestions: readonly string[]; busy: boolean; onView(view: View): void; onChange(tags: string[]): void }) {
  const [editing, setEditing] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  if (editing) {
    return (
      <div
        className="book-tags editing"
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            setEditing(false);
          }
        }}
        onBlur={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setEditing(false);
        }}
      >
        <TokenField
          label={translate("Tags")}
          values={props.tags}
          suggestions={props.suggestions}
          commas
          autoFocus
          placeholder={translate("Add a tag")}
          onChange={props.onChange}
        />
      </div>
    );
  }
  return (
    <div className="book-tags">
      {props.tags.map((name) => (
        <button key={name} type="button" className="tag" onClick={() => props.onView({ kind: "tag", name })}>
          {name}
        </button>
      ))}
      <button ref={button} type="button" className="quiet" aria-label={translate("Edit tags")} disabled={props.busy} onClick={() => setEditing(true)}>
        {props.tags.length ? (
          <Icon name="edit" size={13} />
        ) : (
          <>
            <Icon name="plus" size={13} />
            <span>{translate("Add tags")}</span>
          </>
        )}
      </button>
    </div>
  );
}

function SeriesShelf(props: { book: Book; series: readonly Book[]; onOpen(book: Book): void }) {
  const name = props.book.metadata.series ?? "";
  return (
    <div className="series-shelf" role="group" aria-label={translate("Books in {series}", { series: name })}>
      {props.series.map((other) => (
        <button
          key={other.id}
          type="button"
          title={other.metadata.title}
          aria-label={translate("Open {title}", { title: other.metadata.title })}
          aria-current={other.id === props.book.id ? "true" : undefined}
          onClick={() => props.onOpen(other)}
        >
          <CoverArt book={other} />
          <span>{other.metadata.series_index === null ? "–" : seriesNumber(other.metadata.series_index)}</span>
        </button>
      ))}
    </div>
  );
}

export function TitlePage(props: TitlePageProps) {
  const { book } = props;
  const imprint = imprintText(book);
  return (
    <div className="title-page">
      <SeriesLine book={book} busy={props.busy} onView={props.onView} onSave={props.onSetSeries} />
      <TitleField title={book.metadata.title} busy={props.busy} onSave={(title) => props.onChange({ title })} />
      <Byline authors={book.metadata.authors} onView={props.onView} />
      <DescriptionField description={book.metadata.description} busy={props.busy} onSave={(description) => props.onChange({ description })} />
      <Tags
        tags={book.metadata.tags}
        suggestions={props.tagSuggestions}
        busy={props.busy}
        onView={props.onView}
        onChange={(tags) => props.onChange({ tags })}
      />
      {props.series.length > 1 && <SeriesShelf book={book} series={props.series} onOpen={props.onOpen} />}
      {imprint !== "" && <p className="imprint">{imprint}</p>}
    </div>
  );
}
