// What the shelf shows when no book is shown after loading: the first case that holds.
import { translate } from "../i18n";

export interface EmptyStateProps {
  loadFailed: boolean;
  search: string;
  /** In a collection view whose collection exists. */
  inCollection: boolean;
  libraryEmpty: boolean;
  busy: boolean;
  onTryAgain(): void;
  onClearSearch(): void;
  onChooseBooks(): void;
  onShowAll(): void;
  onAddBooks(): void;
  /** Restores a backup; without it, the empty library offers no restore. */
  onRestoreBackup?: () => void;
}

export function EmptyState(props: EmptyStateProps) {
  let heading: string;
  let line: string;
  let buttons: React.ReactNode;
  if (props.loadFailed) {
    heading = translate("Your library could not be opened");
    line = translate("Your files have not been changed.");
    buttons = (
      <button type="button" disabled={props.busy} onClick={props.onTryAgain}>
        {translate("Try again")}
      </button>
    );
  } else if (props.search !== "") {
    heading = translate('No results for "{query}"', { query: props.search });
    line = translate("Try a title, author, series or tag.");
    buttons = (
      <button type="button" className="quiet" onClick={props.onClearSearch}>
        {translate("Clear search")}
      </button>
    );
  } else if (props.inCollection) {
    heading = translate(props.libraryEmpty ? "Add your first books" : "Nothing here yet");
    line = translate("Choose books from your library for this collection.");
    buttons = (
      <button type="button" disabled={props.busy} onClick={props.onChooseBooks}>
        {translate("Choose books")}
      </button>
    );
  } else if (!props.libraryEmpty) {
    heading = translate("Nothing here yet");
    line = translate("Books you mark this way will show up here.");
    buttons = (
      <button type="button" className="quiet" onClick={props.onShowAll}>
        {translate("Show all books")}
      </button>
    );
  } else {
    heading = translate("Add your first books");
    line = translate("Drop ebook files anywhere in this window, or choose them from your computer. Lekta keeps its own copy.");
    buttons = (
      <>
        <button type="button" disabled={props.busy} onClick={props.onAddBooks}>
          {translate("Choose files")}
        </button>
        {props.onRestoreBackup && (
          <button type="button" className="quiet" disabled={props.busy} onClick={props.onRestoreBackup}>
            {translate("Restore a backup...")}
          </button>
        )}
      </>
    );
  }
  return (
    <div className="empty-state">
      <h2>{heading}</h2>
      <p>{line}</p>
      <div className="empty-actions">{buttons}</div>
    </div>
  );
}
