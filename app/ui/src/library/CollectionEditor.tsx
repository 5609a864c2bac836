// Creating, editing and deleting a collection: its name and a searchable list of the library's
// books to choose from.
import { useEffect, useRef, useState, type FormEvent } from "react";
import type { Book, Collection, CollectionDetails } from "../api";
import { BookChecklist, FindBooksField } from "../dialogs/BookChecklist";
import { escapeCloses } from "../dialogs/escapeCloses";
import { showModal } from "../dialogs/SmallDialog";
import { translate, translateError, translatePlural } from "../i18n";
import { errorText } from "../native";
import { authorsText } from "./CoverArt";
import { Icon } from "./Icon";
import { filterBooks } from "./views";

export interface CollectionEditorProps {
  collection: Collection | null;
  initial: readonly number[];
  books: readonly Book[];
  onClose(): void;
  onSave(details: CollectionDetails): Promise<void>;
  onDelete(): Promise<void>;
}

export function CollectionEditor({ collection, initial, books, onClose, onSave, onDelete }: CollectionEditorProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const workingFlag = useRef(false);
  const [name, setName] = useState(collection?.name ?? "");
  const [chosen, setChosen] = useState<number[]>(() => [...(collection?.book_ids ?? initial)]);
  const [search, setSearch] = useState("");
  const [working, setWorking] = useState(false);
  const [askingDelete, setAskingDelete] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const element = dialog.current;
    showModal(element);
    nameField.current?.focus();
    return () => {
      if (element?.open && typeof element.close === "function") element.close();
    };
  }, []);

  const listed = filterBooks(books, { kind: "all" }, search, "title");
  const chosenSet = new Set(chosen);
  const toggle = (id: number) => setChosen((ids) => (ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]));

  const run = async (job: () => Promise<void>) => {
    if (workingFlag.current) return;
    workingFlag.current = true;
    setWorking(true);
    setError(null);
    try {
      await job();
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      workingFlag.current = false;
      setWorking(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (askingDelete) return;
    const trimmed = name.trim();
    if (trimmed === "") {
      setError("Give this collection a name before saving.");
      return;
    }
    void run(() => onSave({ name: trimmed, book_ids: chosen }));
  };

  const fieldsDisabled = working || askingDelete;
  return (
    <dialog
      ref={dialog}
      className="collection-editor book-dialog"
      aria-labelledby="collection-editor-title"
      {...escapeCloses(onClose, () => workingFlag.current)}
    >
      <form onSubmit={submit}>
        <header className="dialog-head">
          <h2 id="collection-editor-title">{translate(collection ? "Edit collection" : "New collection")}</h2>
          <button type="button" aria-label={translate("Close editor")} disabled={working} onClick={onClose}>
            <Icon name="close" />
          </button>
        </header>
        <label className="field">
          <span>{translate("Collection name")}</span>
          <input
            ref={nameField}
            required
            placeholder={translate("Weekend reading")}
            value={name}
            disabled={fieldsDisabled}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <FindBooksField value={search} disabled={fieldsDisabled} onChange={setSearch} />
        <p className="collection-status">
          {translatePlural("{n} selected|{n} selected", chosen.length)}
          {" · "}
          {translatePlural("{n} shown|{n} shown", listed.length)}
        </p>
        <BookChecklist
          label={translate("Collection books")}
          books={listed}
          keyOf={(book) => book.id}
          checked={(id) => chosenSet.has(id)}
          disabled={fieldsDisabled}
          onToggle={toggle}
          details={(book) => (
            <>
              <span>{authorsText(book)}</span>
              <span className="collection-formats">{book.files.map((file) => file.format.toUpperCase()).join(" / ")}</span>
            </>
          )}
        />
        {listed.length === 0 && (
          <p className="hint">
            {translate(
              books.length > 0
                ? "No matches. Books selected outside this search stay in the collection."
                : "No books yet. You can save an empty collection and add books later.",
            )}
          </p>
        )}
        {error !== null && (
          <p className="dialog-error" role="alert">
            {translateError(error)}
          </p>
        )}
        {askingDelete && collection ? (
          <section className="confirm-delete" aria-label={translate("Confirm collection deletion")}>
            <h3>{translate('Delete "{name}"?', { name: collection.name })}</h3>
            <p>{translate("Only this collection is removed. All books and their local files stay in your library.")}</p>
            <button type="button" disabled={working} onClick={() => setAskingDelete(false)}>
              {translate("Keep collection")}
            </button>
            <button type="button" className="danger" disabled={working} onClick={() => void run(onDelete)}>
              {working ? translate("Deleting...") : translate("Delete collection only")}
            </button>
          </section>
        ) : (
          <footer className="dialog-foot">
            {collection && (
              <button
                type="button"
                className="danger"
                disabled={working}
                onClick={() => {
                  setError(null);
                  setAskingDelete(true);
                }}
              >
                {translate("Delete collection")}
              </button>
            )}
            <button type="button" className="quiet" disabled={working} onClick={onClose}>
              {translate("Cancel")}
            </button>
            <button type="submit" className="primary" disabled={working}>
              {working ? translate("Saving...") : translate("Save collection")}
            </button>
          </footer>
        )}
      </form>
    </dialog>
  );
}
