// Sending through Amazon's Send to Kindle app: install it, sign in there once, send.
import { useEffect, useRef, useState } from "react";
import { appApi } from "../api";
import { translate, translateError } from "../i18n";
import { errorText } from "../native";
import { amazonAppDownloadUrl } from "./deliveryAddresses";

export interface AmazonAppApi {
  amazonsAppInstalled: typeof appApi.amazonsAppInstalled;
  openAmazonsApp: typeof appApi.openAmazonsApp;
  openLink: typeof appApi.openLink;
}

export function AmazonAppPanel({ serverDelivers, api = appApi }: { serverDelivers: boolean; api?: AmazonAppApi }) {
  const [installed, setInstalled] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    // Asked when the panel opens and whenever the window comes back, as the app may be new.
    const ask = () =>
      api.amazonsAppInstalled().then(
        (answer) => live.current && setInstalled(answer),
        (failure) => live.current && setError(errorText(failure)),
      );
    void ask();
    window.addEventListener("focus", ask);
    return () => {
      live.current = false;
      window.removeEventListener("focus", ask);
    };
  }, [api]);

  const failed = (failure: unknown) => live.current && setError(errorText(failure));

  return (
    <div className="delivery-panel">
      <ol className="delivery-steps">
        <li>
          <strong>{translate("Install Send to Kindle, Amazon's free app")}</strong>
          {installed ? (
            <p className="ready">{translate("It is installed on this computer.")}</p>
          ) : (
            <>
              <div className="settings-buttons">
                <button type="button" onClick={() => api.openLink(amazonAppDownloadUrl).catch(failed)}>
                  {translate("Get it from Amazon")}
                </button>
              </div>
              <p className="hint">
                {translate("Lekta notices when it is there. macOS may also ask to install Rosetta, as Amazon's app was made for older Macs.")}
              </p>
            </>
          )}
        </li>
        <li>
          <strong>{translate("Sign in there once")}</strong>
          <div className="settings-buttons">
            <button
              type="button"
              disabled={!installed}
              onClick={() => {
                setError(null);
                api.openAmazonsApp().then((answer) => live.current && setInstalled(answer), failed);
              }}
            >
              {translate("Open Send to Kindle")}
            </button>
          </div>
          <p className="hint">{translate("Use the Amazon account that your Kindle belongs to.")}</p>
        </li>
        <li>
          <strong>{translate("Send books from Lekta")}</strong>
          <p className="hint">{translate("They open in Amazon's app. Choose your Kindle there and click Send. The Kindle gets them over Wi-Fi.")}</p>
        </li>
      </ol>
      {error !== null && (
        <p className="dialog-error" role="alert">
          {translateError(error)}
        </p>
      )}
      {serverDelivers && <p className="hint">{translate("If you would rather not install anything, choose Lekta above. It is free.")}</p>}
    </div>
  );
}
