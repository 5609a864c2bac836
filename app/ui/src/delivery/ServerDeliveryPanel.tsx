// Delivery through the account server: the Kindle addresses, the sender address to approve at
// Amazon, and a test book.
import { useEffect, useRef, useState } from "react";
import { appApi } from "../api";
import { currentLanguage, deliveryNoteText, translate, translateError } from "../i18n";
import { errorText } from "../native";
import { LegalLink } from "../settings/LegalLinks";
import { amazonSites, approvalPageUrl, kindleAddressExample } from "./deliveryAddresses";
import { amazonSiteFor, splitAddresses } from "./deliveryForm";
import { KindleAddressField } from "./KindleAddressField";

export interface ServerDeliveryApi {
  kindleDelivery: typeof appApi.kindleDelivery;
  sendTestBook: typeof appApi.sendTestBook;
  openLink: typeof appApi.openLink;
}

type Test = { state: "idle" } | { state: "sending" } | { state: "sent" } | { state: "failed"; error: string };

export function ServerDeliveryPanel(props: {
  addresses: string;
  onAddresses(text: string): void;
  /** The signed-in account's address: the sender is asked again when it changes. */
  email: string | null;
  /** The default service, whose books pass through its web site and mail provider. */
  billing: boolean;
  api?: ServerDeliveryApi;
}) {
  const api = props.api ?? appApi;
  const [sender, setSender] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [senderError, setSenderError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [site, setSite] = useState(() => amazonSiteFor(currentLanguage()));
  const [siteError, setSiteError] = useState<string | null>(null);
  const [test, setTest] = useState<Test>({ state: "idle" });
  const live = useRef(true);
  const asked = useRef(0);

  const askSender = () => {
    const ask = ++asked.current;
    setAsking(true);
    setSenderError(null);
    api.kindleDelivery().then(
      (delivery) => {
        if (!live.current || ask !== asked.current) return;
        setSender(delivery.sender);
        setAsking(false);
      },
      (failure) => {
        if (!live.current || ask !== asked.current) return;
        setSenderError(errorText(failure));
        setAsking(false);
      },
    );
  };

  useEffect(() => {
    live.current = true;
    askSender();
    return () => {
      live.current = false;
    };
    // Asked when the panel opens and again for another account.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.email]);

  const addresses = splitAddresses(props.addresses);

  const copySender = () => {
    if (sender === null) return;
    setSenderError(null);
    navigator.clipboard.writeText(sender).then(
      () => live.current && setCopied(true),
      (failure) => live.current && setSenderError(errorText(failure)),
    );
  };

  const openAmazon = () => {
    setSiteError(null);
    api.openLink(approvalPageUrl(site)).catch((failure) => live.current && setSiteError(errorText(failure)));
  };

  const sendTest = () => {
    setTest({ state: "sending" });
    api
      .sendTestBook(addresses, translate("Lekta test"), translate("It works. Books you send from Lekta will arrive here."), currentLanguage())
      .then(
        () => live.current && setTest({ state: "sent" }),
        (failure) => live.current && setTest({ state: "failed", error: errorText(failure) }),
      );
  };

  return (
    <div className="delivery-panel">
      <ol className="delivery-steps">
        <li>
          <KindleAddressField
            value={props.addresses}
            placeholder={kindleAddressExample}
            onChange={(text) => {
              props.onAddresses(text);
              setTest({ state: "idle" });
            }}
          />
        </li>
        <li>
          <strong>{translate("Approve your Lekta address at Amazon")}</strong>
          {sender !== null ? (
            <div className="sender-box">
              <code>{sender}</code>
              <button type="button" onClick={copySender}>
                {translate(copied ? "Copied" : "Copy")}
              </button>
            </div>
          ) : asking ? (
            <p className="waiting">
              <span className="spinner" aria-hidden="true" />
              {translate("Getting your address...")}
            </p>
          ) : null}
          {senderError !== null && (
            <p className="dialog-error" role="alert">
              {translateError(senderError)}{" "}
              {sender === null && (
                <button type="button" className="link-button" onClick={askSender}>
                  {translate("Try again")}
                </button>
              )}
            </p>
          )}
          <p className="hint">
            {translate(
              "Amazon only lets in senders you approve. On this page, open Personal Document Settings and add the address to the approved list. You do this once.",
            )}
          </p>
          <div className="settings-buttons">
            <label className="field-inline">
              <span>{translate("Your Amazon site")}</span>
              <select value={site} onChange={(event) => setSite(event.target.value)}>
                {amazonSites.map((domain) => (
                  <option key={domain} value={domain}>
                    {domain}
                  </option>
                ))}
              </select>
            </label>
            <button type="button" onClick={openAmazon}>
              {translate("Open Amazon's page")}
            </button>
          </div>
          {siteError !== null && (
            <p className="dialog-error" role="alert">
              {translateError(siteError)}
            </p>
          )}
        </li>
        <li>
          <strong>{translate("Try it")}</strong>
          <div className="settings-buttons">
            <button type="button" disabled={sender === null || addresses.length === 0 || test.state === "sending"} onClick={sendTest}>
              {translate(test.state === "sending" ? "Sending..." : "Send a test book")}
            </button>
          </div>
          {test.state === "sent" && (
            <p role="status">{translate("Sent. It should be on your Kindle in a few minutes. If it is not, check the two addresses above.")}</p>
          )}
          {test.state === "failed" && (
            <p className="dialog-error" role="alert">
              {translateError(test.error)}
            </p>
          )}
        </li>
      </ol>
      {props.billing ? (
        <p className="hint">
          {translate(deliveryNoteText)} <LegalLink page="privacy" />
        </p>
      ) : (
        <p className="hint">{translate("Books you send pass through your server on their way to Amazon.")}</p>
      )}
    </div>
  );
}
