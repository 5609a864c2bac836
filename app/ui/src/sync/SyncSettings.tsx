// The sync block of the account section: the switch, what sync is doing, the choice to keep
// every book on this device, what went wrong with "Try again", and the dialog that joins a
// library synced with another account to this one.
import { useEffect, useId, useRef, useState } from "react";
import { appApi, type SyncStatus } from "../api";
import { SmallDialog } from "../dialogs/SmallDialog";
import { translate, translateError } from "../i18n";
import { errorText } from "../native";
import { statusLine, switchOn } from "./syncFacts";

export type SyncSettingsApi = Pick<typeof appApi, "setSync" | "keepsAllBooks" | "setKeepsAllBooks" | "syncWithThisAccount" | "syncNow">;

export interface SyncSettingsProps {
  /** The frame's sync state; the block changes only when a new one arrives. */
  sync: SyncStatus;
  api?: SyncSettingsApi;
}

export function SyncSettings({ sync, api = appApi }: SyncSettingsProps) {
  const [localError, setLocalError] = useState<string | null>(null);
  const [dialog, setDialog] = useState(false);
  const [keepAll, setKeepAll] = useState<boolean | null>(null);
  const live = useRef(true);
  const heading = useId();

  useEffect(() => {
    live.current = true;
    api.keepsAllBooks().then(
      (keep) => live.current && setKeepAll(keep),
      () => undefined,
    );
    return () => {
      live.current = false;
    };
  }, [api]);

  const fail = (failure: unknown) => {
    if (live.current) setLocalError(errorText(failure));
  };
  const on = switchOn(sync);

  const flipSwitch = () => {
    if (sync.state === "other_account") {
      setDialog(true);
      return;
    }
    setLocalError(null);
    api.setSync(!on).catch(fail);
  };

  const chooseKeepAll = (keep: boolean) => {
    setKeepAll(keep);
    setLocalError(null);
    api
      .setKeepsAllBooks(keep)
      .then(() => api.syncNow())
      .catch(fail);
  };

  const tryAgain = () => {
    setLocalError(null);
    api.syncNow().catch(fail);
  };

  const reason = localError ?? (sync.state === "failed" ? sync.error : null);
  const note = sync.state === "done" ? sync.note : null;

  return (
    <div className="sync-settings">
      <div className="sync-head">
        <h3 id={heading}>{translate("Sync")}</h3>
        <input type="checkbox" role="switch" className="switch" aria-labelledby={heading} checked={on} onChange={flipSwitch} />
      </div>
      <p className="hint" role="status">
        {statusLine(sync)}
      </p>
      {note ? <p className="hint">{translateError(note)}</p> : null}
      {on && keepAll !== null && (
        <label className="sync-keep">
          <input type="checkbox" checked={keepAll} onChange={(event) => chooseKeepAll(event.target.checked)} />
          <span>
            <span>{translate("Keep all books on this device")}</span>
            <small>{translate("Otherwise they are downloaded when you need them.")}</small>
          </span>
        </label>
      )}
      {reason !== null && (
        <p className="dialog-error" role="alert">
          {translate("Could not sync: {reason}", { reason: translateError(reason) })}{" "}
          <button type="button" className="link-button" onClick={tryAgain}>
            {translate("Try again")}
          </button>
        </p>
      )}
      {dialog && (
        <SmallDialog
          title={translate("Sync with this account?")}
          action={translate("Sync")}
          working={translate("Syncing...")}
          onClose={() => setDialog(false)}
          onSubmit={async () => {
            await api.syncWithThisAccount();
            await api.syncNow();
          }}
        >
          <p>{translate("The books on this device and those of your Lekta Account become one library, on all its devices.")}</p>
        </SmallDialog>
      )}
    </div>
  );
}
