// The settings page's place until its own page comes: the least the frame needs to open,
// close and reach it.
import type { Book } from "../api";
import { translate } from "../i18n";
import { Icon } from "../library/Icon";
import { RemovedBooksList } from "../library/RemovedBooksList";

export function SettingsPlaceholder(props: {
  books: readonly Book[];
  busy: boolean;
  onClose(): void;
  onRestore(uuids: string[]): Promise<unknown>;
  onError(text: string): void;
}) {
  return (
    <div className="settings-page">
      <div className="toolbar" data-drag-region="">
        <button type="button" aria-label={translate("Close settings")} title={translate("Close settings (Esc)")} onClick={props.onClose}>
          <Icon name="close" />
        </button>
      </div>
      <div className="settings-column">
        <header className="view-header board compact" data-drag-region="">
          <h1>{translate("Settings")}</h1>
        </header>
        <section className="settings-section" aria-labelledby="removed-books-title">
          <h2 id="removed-books-title">{translate("Removed books")}</h2>
          <RemovedBooksList books={props.books} busy={props.busy} onRestore={props.onRestore} onError={props.onError} />
        </section>
      </div>
    </div>
  );
}
