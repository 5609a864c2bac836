// Log in, create an account or change the password on a server that offers passwords.
import { useEffect, useRef, useState } from "react";
import { appApi, type Account, type ServerInfo } from "../api";
import { emailExampleText, translate, translatePlural } from "../i18n";
import { SmallDialog } from "../dialogs/SmallDialog";
import { offersCode } from "./accountFacts";

export type PasswordPurpose = "create" | "log-in" | "change";

export interface PasswordDialogProps {
  purpose: PasswordPurpose;
  server: ServerInfo;
  onAccount(account: Account | null): void;
  onClose(): void;
  /** Switches to the account dialog, which signs in with a code instead. */
  onCode(): void;
}

const titles: Record<PasswordPurpose, string> = {
  change: "Change password",
  create: "Create an account on {name}",
  "log-in": "Log in to {name}",
};
const actions: Record<PasswordPurpose, string> = { change: "Change password", create: "Create account", "log-in": "Log in" };

export function PasswordDialog({ purpose, server, onAccount, onClose, onCode }: PasswordDialogProps) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [newPassword, setNewPassword] = useState("");
  const [invite, setInvite] = useState("");
  const asksInvite = purpose === "create" && server.registration === "invite";
  const min = server.password_min;

  const submit = async () => {
    if (purpose === "change") {
      await appApi.changePassword(password, newPassword);
      return;
    }
    const signedIn =
      purpose === "create"
        ? await appApi.register(email.trim(), password, asksInvite ? invite.trim() : null)
        : await appApi.signInWithPassword(email.trim(), password);
    onAccount(signedIn);
  };

  const newPasswordField = (label: string, value: string, set: (text: string) => void) => (
    <NewPasswordField label={translate(label)} min={min} value={value} onChange={set} />
  );

  return (
    <SmallDialog
      title={translate(titles[purpose], { name: server.name })}
      action={translate(actions[purpose])}
      working={translate(purpose === "log-in" ? "Checking..." : "Saving...")}
      onClose={onClose}
      onSubmit={submit}
    >
      {purpose !== "change" && (
        <label className="field">
          <span>{translate("Your email address")}</span>
          <input type="email" required placeholder={emailExampleText} value={email} onChange={(event) => setEmail(event.target.value)} />
        </label>
      )}
      {purpose === "create" ? (
        newPasswordField("Password", password, setPassword)
      ) : (
        <label className="field">
          <span>{translate(purpose === "change" ? "Current password" : "Password")}</span>
          <input type="password" required value={password} onChange={(event) => setPassword(event.target.value)} />
        </label>
      )}
      {purpose === "change" && newPasswordField("New password", newPassword, setNewPassword)}
      {asksInvite && (
        <label className="field">
          <span>
            {translate("Invite code")} <small>{translate("From whoever runs the server")}</small>
          </span>
          <input required autoCapitalize="off" spellCheck={false} value={invite} onChange={(event) => setInvite(event.target.value)} />
        </label>
      )}
      {purpose === "log-in" && offersCode(server) && (
        <button type="button" className="link-button" onClick={onCode}>
          {translate("Email me a code instead")}
        </button>
      )}
    </SmallDialog>
  );
}

/**
 * A password field that asks for the server's minimum length (none when it is 0). The form's
 * validation refuses a shorter text before any command runs, with the hint as its message.
 */
function NewPasswordField({ label, min, value, onChange }: { label: string; min: number; value: string; onChange(text: string): void }) {
  const input = useRef<HTMLInputElement>(null);
  const hint = min > 0 ? translatePlural("At least {n} character|At least {n} characters", min) : null;
  useEffect(() => {
    input.current?.setCustomValidity(hint !== null && value.length > 0 && value.length < min ? hint : "");
  }, [hint, min, value]);
  return (
    <label className="field">
      <span>
        {label} {hint !== null && <small>{hint}</small>}
      </span>
      <input ref={input} type="password" required minLength={min > 0 ? min : undefined} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}
