// The e-reader settings form's fields: the reader, and either the cable steps or, for a
// Kindle, the way books get there with that way's panel.
import type { DeliveryMethod, ReaderKind } from "../api";
import { translate } from "../i18n";
import { AmazonAppPanel } from "./AmazonAppPanel";
import { CableSteps } from "./CableSteps";
import { offeredMethods } from "./deliveryForm";
import { MailFields } from "./MailFields";
import { readerKinds, readerName } from "./readers";
import { ServerDeliveryPanel } from "./ServerDeliveryPanel";
import type { DeliveryFormState } from "./useDeliveryForm";

const methodTexts: Record<DeliveryMethod, [string, string]> = {
  // The service's name, never translated.
  lekta: ["Lekta", "One click for each book, after a short setup."],
  app: ["Amazon's app", "Free. Needs an app by Amazon, where you confirm each time."],
  email: ["Your email", "Lekta sends books from your mail account."],
};

export function DeliveryFields({ state, email, billing }: { state: DeliveryFormState; email: string | null; billing: boolean }) {
  const { form, change } = state;
  const reader = form.reader;
  return (
    <div className="delivery-form">
      <label className="settings-field">
        <span>{translate("Your e-reader")}</span>
        <select required value={reader ?? ""} onChange={(event) => change({ reader: event.target.value as ReaderKind })}>
          {reader === null && (
            <option value="" disabled>
              {translate("Choose...")}
            </option>
          )}
          {readerKinds.map((kind) => (
            <option key={kind} value={kind}>
              {kind === "other" ? translate("Another one") : readerName(kind)}
            </option>
          ))}
        </select>
      </label>
      {reader !== null && reader !== "kindle" && <CableSteps reader={reader} />}
      {reader === "kindle" && (
        <>
          {state.firstSetup && <p>{translate("How should your books get to your Kindle? You can change this later in the settings.")}</p>}
          <div className="method-choice" role="radiogroup" aria-label={translate("Send books with")}>
            <span className="field-title" aria-hidden="true">
              {translate("Send books with")}
            </span>
            {offeredMethods(state.serverDelivers, state.platform).map((method) => (
              <label key={method} className="method-option">
                <input type="radio" name="delivery-method" value={method} checked={form.method === method} onChange={() => change({ method })} />
                <span>
                  <strong>{method === "lekta" ? methodTexts.lekta[0] : translate(methodTexts[method][0])}</strong>
                  <small>{translate(methodTexts[method][1])}</small>
                </span>
              </label>
            ))}
          </div>
          {form.method === "lekta" && (
            <ServerDeliveryPanel addresses={form.addresses} onAddresses={(addresses) => change({ addresses })} email={email} billing={billing} />
          )}
          {form.method === "app" && <AmazonAppPanel serverDelivers={state.serverDelivers} />}
          {form.method === "email" && <MailFields state={state} />}
        </>
      )}
    </div>
  );
}
