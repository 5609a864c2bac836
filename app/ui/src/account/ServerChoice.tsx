// The choice between Lekta's server and one's own, with the address form and, for someone
// signed in, the confirmation before the server changes.
import { useRef, useState, type FormEvent } from "react";
import type { ServerInfo } from "../api";
import { translate, translateError } from "../i18n";
import { errorText } from "../native";
import { SmallDialog } from "../dialogs/SmallDialog";

export interface ServerChoiceProps {
  server: ServerInfo;
  signedIn: boolean;
  /** Connects to the address, or to Lekta's server for null; fails with the error text. */
  onConnect(target: string | null): Promise<ServerInfo>;
}

/** No confirmation pending. */
const none = Symbol("none");

export function ServerChoice({ server, signedIn, onConnect }: ServerChoiceProps) {
  const [own, setOwn] = useState(server.url !== null);
  const [address, setAddress] = useState(server.url ?? "");
  const [pending, setPending] = useState<string | null | typeof none>(none);
  const [connecting, setConnecting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const changed = useRef(false);

  const connect = async (target: string | null) => {
    setConnecting(true);
    setError(null);
    try {
      const now = await onConnect(target);
      changed.current = true;
      setOwn(now.url !== null);
      if (now.url !== null) setAddress(now.url);
    } finally {
      setConnecting(false);
    }
  };

  const ask = (target: string | null) => {
    if (signedIn && target !== server.url) {
      changed.current = false;
      setPending(target);
      return;
    }
    connect(target).catch((failure) => setError(errorText(failure)));
  };

  const chooseLekta = () => {
    setOwn(false);
    if (server.url !== null) ask(null);
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    ask(address);
  };

  const closeConfirmation = () => {
    if (!changed.current && pending === null) setOwn(true);
    setPending(none);
  };

  return (
    <div className="server-choice">
      <div className="settings-field">
        <span>{translate("Server")}</span>
        <div className="segmented" role="group" aria-label={translate("Server")}>
          <button type="button" aria-pressed={!own} disabled={connecting} onClick={chooseLekta}>
            Lekta
          </button>
          <button type="button" aria-pressed={own} disabled={connecting} onClick={() => setOwn(true)}>
            {translate("My own server")}
          </button>
        </div>
      </div>
      {own && (
        <form className="server-address" onSubmit={submit}>
          <input
            type="url"
            required
            aria-label={translate("Server address")}
            autoCapitalize="off"
            spellCheck={false}
            placeholder="https://books.example.org"
            value={address}
            onChange={(event) => setAddress(event.target.value)}
          />
          <button type="submit" disabled={connecting}>
            {translate(connecting ? "Connecting..." : "Connect")}
          </button>
        </form>
      )}
      {error !== null && (
        <p className="dialog-error" role="alert">
          {translateError(error)}
        </p>
      )}
      {own && server.url !== null && !connecting && (
        <p className="hint" role="status">
          {translate("Connected to {name}.", { name: server.name })}
        </p>
      )}
      {pending !== none && (
        <SmallDialog
          title={translate("Change server?")}
          action={translate("Change")}
          working={translate("Connecting...")}
          onClose={closeConfirmation}
          onSubmit={() => connect(pending)}
        >
          <p>{translate("You are logged out of this account. The books on this computer stay.")}</p>
        </SmallDialog>
      )}
    </div>
  );
}
