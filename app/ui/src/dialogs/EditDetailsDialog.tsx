// The modal form for one book's details: title, authors, series, tags, description and the
// publication facts, a new cover from the lookup, and the removal of the book.
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Book, BookDetails, CoverImage, LookupQuery, Metadata, MetadataCandidate } from "../api";
import { translate, translateError } from "../i18n";
import { errorText } from "../native";
import { CoverArt } from "../library/CoverArt";
import { Icon } from "../library/Icon";
import { showModal } from "./SmallDialog";
import { TokenField } from "./TokenField";
import { applyFields, buildMetadata, coverDataUrl, formOf, sameBook, type DetailsForm } from "./editDetails";

/** The lookup access of one edited book: its matches, and the cover of one match. */
export interface MetadataLookup {
  find(): Promise<MetadataCandidate[]>;
  fetchCover(query: LookupQuery): Promise<CoverImage | null>;
}

/** What the metadata lookup panel is given; the panel itself comes with the metadata sources. */
export interface LookupPanelProps {
  metadata: Metadata;
  hasCover: boolean;
  lookup: MetadataLookup;
  onApply(fields: Partial<Metadata>, cover: CoverImage | null): void;
  onCancel(): void;
}

export interface EditDetailsDialogProps {
  book: Book;
  onClose(): void;
  onSave(details: BookDetails, cover?: CoverImage): Promise<unknown>;
  onRemove(): Promise<unknown>;
  lookup?: MetadataLookup | null;
  lookupUnavailable?: string | null;
  suggestions?: { authors: readonly string[]; tags: readonly string[] };
  lookupPanel?: (props: LookupPanelProps) => ReactNode;
}

export function EditDetailsDialog({ book, onClose, onSave, onRemove, lookup = null, lookupUnavailable = null, suggestions, lookupPanel }: EditDetailsDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const titleInput = useRef<HTMLInputElement>(null);
  const keepButton = useRef<HTMLButtonElement>(null);
  const removeButton = useRef<HTMLButtonElement>(null);
  const busyFlag = useRef(false);
  const [form, setForm] = useState<DetailsForm>(() => formOf(book.metadata));
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [snapshot, setSnapshot] = useState<Metadata | null>(null);
  const [cover, setCover] = useState<CoverImage | null>(null);
  const focusAfter = useRef<"keep" | "remove" | null>(null);

  useEffect(() => {
    const element = dialog.current;
    showModal(element);
    titleInput.current?.focus();
    return () => {
      if (element?.open && typeof element.close === "function") element.close();
    };
  }, []);

  useEffect(() => {
    if (focusAfter.current === "keep") keepButton.current?.focus();
    if (focusAfter.current === "remove") removeButton.current?.focus();
    focusAfter.current = null;
  }, [confirming]);

  const field = <K extends keyof DetailsForm>(key: K) => (value: DetailsForm[K]) => setForm((now) => ({ ...now, [key]: value }));

  const run = async (job: () => Promise<unknown>) => {
    if (busyFlag.current) return;
    busyFlag.current = true;
    setBusy(true);
    setError(null);
    try {
      await job();
      busyFlag.current = false;
      onClose();
      return;
    } catch (failure) {
      setError(errorText(failure));
    }
    busyFlag.current = false;
    setBusy(false);
  };

  const save = () => {
    if (busyFlag.current || confirming || snapshot !== null) return;
    const built = buildMetadata(book.metadata, form);
    if (!built.ok) {
      setError(built.error);
      return;
    }
    setError(null);
    if (built.metadata.title === "") {
      setError(translate("Give this book a title before saving."));
      return;
    }
    const details: BookDetails = { metadata: built.metadata, status: book.status, starred: book.starred, rating: book.rating ?? null };
    void run(() => (cover ? onSave(details, cover) : onSave(details)));
  };

  const findMetadata = () => {
    const built = buildMetadata(book.metadata, form);
    if (!built.ok) {
      setError(built.error);
      return;
    }
    setError(null);
    setSnapshot(built.metadata);
  };

  const escape = () => {
    if (busyFlag.current) return;
    if (confirming) {
      setError(null);
      focusAfter.current = "remove";
      setConfirming(false);
    } else if (snapshot !== null) {
      setSnapshot(null);
    } else {
      onClose();
    }
  };

  const seriesBlank = form.series.trim() === "";
  const formHidden = confirming || snapshot !== null;

  return (
    <dialog
      ref={dialog}
      className="book-dialog edit-details"
      aria-labelledby="edit-details-title"
      onCancel={(event) => {
        event.preventDefault();
        escape();
      }}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          escape();
        }
      }}
    >
      <header className="dialog-head">
        <h2 id="edit-details-title">{translate("Edit details")}</h2>
        <button type="button" className="round" aria-label={translate("Close editor")} disabled={busy} onClick={onClose}>
          <Icon name="close" />
        </button>
      </header>
      {snapshot !== null && lookup && lookupPanel?.({
        metadata: snapshot,
        hasCover: !!book.cover_path,
        lookup,
        onApply: (fields, found) => {
          setForm((now) => applyFields(now, fields));
          if (found) setCover(found);
          setSnapshot(null);
        },
        onCancel: () => setSnapshot(null),
      })}
      <form
        id="edit-details-form"
        hidden={formHidden}
        onSubmit={(event) => {
          event.preventDefault();
          save();
        }}
      >
        <fieldset disabled={busy || confirming} className="edit-details-columns">
          <div className="edit-details-side">
            {cover ? (
              <>
                <img className="new-cover" src={coverDataUrl(cover)} alt={translate("New cover")} />
                <p className="hint">
                  {translate("New cover from {source}.", { source: cover.source })}{" "}
                  <button type="button" className="link" onClick={() => setCover(null)}>
                    {translate("Keep current cover")}
                  </button>
                </p>
              </>
            ) : (
              <CoverArt book={sameBook(book, form)} eager />
            )}
            <button type="button" disabled={!lookup} onClick={findMetadata}>
              {translate("Find metadata & cover")}
            </button>
            {!lookup && lookupUnavailable && <p className="hint">{translateError(lookupUnavailable)}</p>}
            <p className="hint">{translate("Your ebook file stays as it is. EPUB copies you save or send to Kindle include your edits.")}</p>
            {form.identifiers.length > 0 && (
              <details className="identifiers">
                <summary>{translate("Identifiers")}</summary>
                {form.identifiers.map((identifier) => (
                  <div key={identifier}>
                    <code>{identifier}</code>
                  </div>
                ))}
              </details>
            )}
          </div>
          <div className="edit-details-fields">
            <label>
              <span>{translate("Title")}</span>
              <input ref={titleInput} required value={form.title} onChange={(event) => field("title")(event.target.value)} />
            </label>
            <TokenField
              label={translate("Authors")}
              values={form.authors}
              suggestions={suggestions?.authors ?? []}
              placeholder={translate("Add an author")}
              onChange={field("authors")}
            />
            <div className="field-row">
              <label>
                <span>{translate("Series")}</span>
                <input list="series-names" value={form.series} placeholder={translate("None")} onChange={(event) => field("series")(event.target.value)} />
              </label>
              <label className="narrow">
                <span>{translate("Position")}</span>
                <input
                  inputMode="decimal"
                  placeholder="#"
                  value={form.position}
                  disabled={seriesBlank}
                  onChange={(event) => field("position")(event.target.value)}
                />
              </label>
            </div>
            <TokenField label={translate("Tags")} values={form.tags} suggestions={suggestions?.tags ?? []} commas placeholder={translate("Add a tag")} onChange={field("tags")} />
            <label>
              <span>{translate("Description")}</span>
              <textarea rows={4} value={form.description} onChange={(event) => field("description")(event.target.value)} />
            </label>
            <div className="field-row">
              <label>
                <span>{translate("Publisher")}</span>
                <input value={form.publisher} onChange={(event) => field("publisher")(event.target.value)} />
              </label>
              <label>
                <span>{translate("Published")}</span>
                <input
                  value={form.published}
                  placeholder={translate("YYYY-MM-DD")}
                  title={translate("A year, a year and month, or a full date")}
                  onChange={(event) => field("published")(event.target.value)}
                />
              </label>
              <label className="narrow">
                <span>{translate("Language")}</span>
                <input value={form.language} onChange={(event) => field("language")(event.target.value)} />
              </label>
            </div>
          </div>
        </fieldset>
      </form>
      {error !== null && (
        <p className="dialog-error" role="alert">
          {translateError(error)}
        </p>
      )}
      {confirming ? (
        <section className="remove-confirm">
          <h3>{translate("Remove this book from Lekta?")}</h3>
          <p>{translate('This removes "{title}" from your library and every collection, including its saved metadata, rating and reading status.', { title: book.metadata.title })}</p>
          <p>
            <strong>{translate("No files will be deleted.")}</strong> {translate("You can bring it back in the settings, under Removed books.")}
          </p>
          <footer className="dialog-foot">
            <button
              type="button"
              ref={keepButton}
              className="quiet"
              disabled={busy}
              onClick={() => {
                setError(null);
                focusAfter.current = "remove";
                setConfirming(false);
              }}
            >
              {translate("Keep book")}
            </button>
            <button type="button" className="danger" disabled={busy} onClick={() => void run(onRemove)}>
              {translate(busy ? "Removing..." : "Remove from library only")}
            </button>
          </footer>
        </section>
      ) : (
        snapshot === null && (
          <footer className="dialog-foot">
            <button
              type="button"
              ref={removeButton}
              className="quiet danger-text"
              disabled={busy}
              onClick={() => {
                setError(null);
                focusAfter.current = "keep";
                setConfirming(true);
              }}
            >
              {translate("Remove from library")}
            </button>
            <button type="button" className="quiet" disabled={busy} onClick={onClose}>
              {translate("Cancel")}
            </button>
            <button type="submit" form="edit-details-form" className="primary" disabled={busy}>
              {translate(busy ? "Saving..." : "Save changes")}
            </button>
          </footer>
        )
      )}
    </dialog>
  );
}
