// Sending from the user's own mail account: the Kindle addresses, the sender, its password
// and, folded away unless needed, the mail server.
import { useId } from "react";
import { emailExampleText, translate } from "../i18n";
import { kindleAddressExample, mailServerExample, presetHints } from "./deliveryAddresses";
import { mailServerFields, passwordNote, presetFor } from "./deliveryForm";
import { KindleAddressField } from "./KindleAddressField";
import type { DeliveryFormState } from "./useDeliveryForm";

export function MailFields({ state }: { state: DeliveryFormState }) {
  const { form, change } = state;
  const password = useId();
  const note = useId();
  const preset = presetFor(form.sender);
  const server = mailServerFields(form);
  // A required field left empty inside the closed disclosure opens it, so the browser can point at it.
  const openServer = () => state.setServerOpen(true);
  return (
    <div className="delivery-panel">
      <KindleAddressField value={form.addresses} placeholder={kindleAddressExample} onChange={(addresses) => change({ addresses })} />
      <label className="field">
        <span className="field-title">{translate("Your email address")}</span>
        <input
          type="email"
          required
          value={form.sender}
          placeholder={translate(emailExampleText)}
          autoCapitalize="off"
          spellCheck={false}
          onChange={(event) => state.changeSender(event.target.value)}
        />
      </label>
      <div className="field">
        <label className="field-title" htmlFor={password}>
          {translate("Password")}
        </label>
        <small id={note}>{translate(passwordNote(state.platform))}</small>
        <input
          id={password}
          type="password"
          autoComplete="off"
          required={!state.passwordSaved}
          placeholder={state.passwordSaved ? translate("Saved") : undefined}
          aria-describedby={note}
          value={form.password}
          onChange={(event) => change({ password: event.target.value })}
        />
      </div>
      {preset && <p className="hint">{translate(presetHints[preset.hint])}</p>}
      <details className="mail-server" open={state.serverOpen} onToggle={(event) => state.setServerOpen(event.currentTarget.open)}>
        <summary>{translate("Mail server")}</summary>
        <div className="mail-server-fields">
          <label className="field">
            <span className="field-title">{translate("Server")}</span>
            <input
              type="text"
              required
              value={server.host}
              placeholder={mailServerExample}
              autoCapitalize="off"
              spellCheck={false}
              onInvalid={openServer}
              onChange={(event) => change({ host: event.target.value })}
            />
          </label>
          <label className="field port-field">
            <span className="field-title">{translate("Port")}</span>
            <input type="number" required min={1} max={65535} value={server.port} onInvalid={openServer} onChange={(event) => change({ port: event.target.value })} />
          </label>
          <label className="field">
            <span className="field-title">{translate("User name")}</span>
            <input
              type="text"
              required
              value={server.username}
              autoCapitalize="off"
              spellCheck={false}
              onInvalid={openServer}
              onChange={(event) => change({ username: event.target.value })}
            />
          </label>
        </div>
      </details>
      <p className="hint">
        {translate(
          "Amazon only accepts books from senders you approve. Add your address on Amazon's Manage Your Content and Devices page, in the Approved Personal Document Email List.",
        )}
      </p>
    </div>
  );
}
