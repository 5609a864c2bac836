// Choosing which of the user's books a circle sees: a searchable list of the shareable books,
// checked for those shared now. Saving stops sharing the books taken out first, then shares the
// books added, each in batches; a failure stays in the dialog.
import { useEffect, useRef, useState, type FormEvent } from "react";
import type { Book } from "../api";
import { BookChecklist, FindBooksField } from "../dialogs/BookChecklist";
import { escapeCloses } from "../dialogs/escapeCloses";
import { showModal } from "../dialogs/SmallDialog";
import { translate, translateError, translatePlural } from "../i18n";
import { authorsText } from "../library/CoverArt";
import { Icon } from "../library/Icon";
import { filterBooks } from "../library/views";
import { errorText } from "../native";
import { isShareable } from "./shelfFacts";

export interface ShareBooksDialogProps {
  circleName: string;
  books: readonly Book[];
  /** The uuids shared with the circle now. */
  mine: readonly string[];
  /** Sends the change: the uuids no longer shared, then those newly shared. */
  onSave(removed: string[], added: string[]): Promise<void>;
  onClose(): void;
}

export function ShareBooksDialog({ circleName, books, mine, onSave, onClose }: ShareBooksDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const savingFlag = useRef(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set(mine));
  const [search, setSearch] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const element = dialog.current;
    showModal(element);
    return () => {
      if (element?.open && typeof element.close === "function") element.close();
    };
  }, []);

  const shareable = books.filter(isShareable);
  const shown = filterBooks(shareable, { kind: "all" }, search, "title");
  const allShown = shown.length > 0 && shown.every((book) => selected.has(book.uuid));
  const chosenCount = shareable.filter((book) => selected.has(book.uuid)).length;

  const toggle = (uuid: string) =>
    setSelected((now) => {
      const next = new Set(now);
      if (!next.delete(uuid)) next.add(uuid);
      return next;
    });
  const selectShown = () =>
    setSelected((now) => {
      const next = new Set(now);
      for (const book of shown) {
        if (allShown) next.delete(book.uuid);
        else next.add(book.uuid);
      }
      return next;
    });

  const close = () => {
    if (!savingFlag.current) onClose();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (savingFlag.current) return;
    savingFlag.current = true;
    setSaving(true);
    setError(null);
    const before = new Set(mine);
    const added = [...selected].filter((uuid) => !before.has(uuid));
    const removed = mine.filter((uuid) => !selected.has(uuid));
    try {
      await onSave(removed, added);
      savingFlag.current = false;
      onClose();
      return;
    } catch (failure) {
      setError(errorText(failure));
    }
    savingFlag.current = false;
    setSaving(false);
  };

  return (
    <dialog
      ref={dialog}
      className="share-dialog book-dialog"
      aria-labelledby="share-dialog-title"
      {...escapeCloses(onClose, () => savingFlag.current)}
    >
      <form onSubmit={(event) => void submit(event)}>
        <header className="dialog-head">
          <h2 id="share-dialog-title">{translate("Share with {name}", { name: circleName })}</h2>
          <button type="button" aria-label={translate("Close")} title={translate("Close")} disabled={saving} onClick={close}>
            <Icon name="close" />
          </button>
        </header>
        <p className="hint">{translate("They see only the books you choose, and borrow them one reader at a time. Only EPUB books without DRM can be shared.")}</p>
        <FindBooksField value={search} disabled={saving} onChange={setSearch} />
        <p className="collection-status">
          {translatePlural("{n} selected|{n} selected", chosenCount)}
          {" · "}
          <button type="button" className="link-button" disabled={saving || shown.length === 0} onClick={selectShown}>
            {translate(allShown ? "Clear all shown" : "Select all shown")}
          </button>
        </p>
        <BookChecklist
          label={translate("Books to share")}
          books={shown}
          keyOf={(book) => book.uuid}
          checked={(uuid) => selected.has(uuid)}
          disabled={saving}
          onToggle={toggle}
          details={(book) => <span>{[authorsText(book), ...(book.metadata.series ? [book.metadata.series] : [])].join(" · ")}</span>}
        />
        {shown.length === 0 && (
          <p className="hint">{search !== "" ? translate('No results for "{query}"', { query: search }) : translate("None of your books can be shared yet.")}</p>
        )}
        {error !== null && (
          <p className="dialog-error" role="alert">
            {translateError(error)}
          </p>
        )}
        <footer className="dialog-foot">
          <button type="button" className="quiet" disabled={saving} onClick={close}>
            {translate("Cancel")}
          </button>
          <button type="submit" className="primary" disabled={saving}>
            {translate(saving ? "Saving..." : "Save")}
          </button>
        </footer>
      </form>
    </dialog>
  );
}
