// "Email {n} books to your Kindle?": the books and where they go, before the e-mail flow.
import { translate, translatePlural } from "../i18n";
import { SmallDialog } from "../dialogs/SmallDialog";
import type { EmailConfirm } from "./deliveryDialogs";

export function EmailConfirmDialog({ confirm, onSend, onChange, onClose }: { confirm: EmailConfirm; onSend(): void; onChange(): void; onClose(): void }) {
  const mail = confirm.settings.mail;
  return (
    <SmallDialog
      title={translatePlural("Email {n} book to your Kindle?|Email {n} books to your Kindle?", confirm.books.length)}
      action={translate("Send")}
      working={translate("Sending...")}
      onClose={onClose}
      onSubmit={async () => onSend()}
    >
      <ul className="remove-list">
        {confirm.books.map((book) => (
          <li key={book.id}>{book.metadata.title}</li>
        ))}
      </ul>
      {mail && (
        <p>
          {translate("From {from} to {to}.", { from: mail.from, to: mail.kindle.join(", ") })}{" "}
          <button type="button" className="link-button" onClick={onChange}>
            {translate("Change")}
          </button>
        </p>
      )}
    </SmallDialog>
  );
}
