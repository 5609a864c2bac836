// Asking before the selected books leave the library (their files stay).
import type { Book } from "../api";
import { SmallDialog } from "../dialogs/SmallDialog";
import { translate, translatePlural } from "../i18n";

export interface RemoveDialogProps {
  books: readonly Book[];
  hidden: number;
  onClose(): void;
  onRemove(): Promise<void>;
}

export function RemoveDialog({ books, hidden, onClose, onRemove }: RemoveDialogProps) {
  return (
    <SmallDialog
      title={translatePlural("Remove {n} book from Lekta?|Remove {n} books from Lekta?", books.length)}
      action={translate("Remove from library only")}
      working={translate("Removing...")}
      danger
      onClose={onClose}
      onSubmit={onRemove}
    >
      <ul className="remove-list">
        {books.map((book) => (
          <li key={book.id}>{book.metadata.title}</li>
        ))}
      </ul>
      {hidden > 0 && (
        <p>
          <strong>
            {translatePlural("{n} of these is not shown in the current view.|{n} of these are not shown in the current view.", hidden)}
          </strong>
        </p>
      )}
      <p>
        <strong>{translate("No files will be deleted.")}</strong> {translate("You can bring them back in the settings, under Removed books.")}
      </p>
    </SmallDialog>
  );
}
