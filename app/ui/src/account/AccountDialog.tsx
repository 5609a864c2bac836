// The account dialog: log in or sign up with a code sent by e-mail, then pay for the year in the
// browser while the dialog waits for the plan, and the thanks once the account is active.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { appApi, type Account, type ServerInfo } from "../api";
import { accountUnlockedText, currentLanguage, emailExampleText, translate, translateError } from "../i18n";
import { escapeCloses } from "../dialogs/escapeCloses";
import { showModal } from "../dialogs/SmallDialog";
import { Icon } from "../library/Icon";
import { LegalLink } from "../settings/LegalLinks";
import {
  accountDialogTitle,
  codeDigits,
  codeHint,
  firstStep,
  priceText,
  showsLegalLine,
  yearOffer,
  type DialogPurpose,
  type DialogStep,
} from "./accountFacts";
import { planKey } from "./billingWait";
import { UnlockList } from "./UnlockList";
import { useBillingWait } from "./useBillingWait";
import { useOneAction } from "./useOneAction";

export interface AccountDialogProps {
  purpose: DialogPurpose;
  account: Account | null;
  onAccount(account: Account | null): void;
  onClose(): void;
  /** Absent when the sidebar opened the dialog. */
  server?: ServerInfo;
}

const stepNames: readonly [DialogStep, string][] = [
  ["email", "Email"],
  ["code", "Code"],
  ["pay", "Payment"],
];

/** The footer's main button at each step, by the working flag and the billing wait. */
const submitLabels: Record<DialogStep, (working: boolean, waiting: boolean) => string> = {
  email: (working) => (working ? "Sending..." : "Continue"),
  code: (working) => (working ? "Checking..." : "Continue"),
  pay: (_working, waiting) => (waiting ? "Open the page again" : "Continue to payment"),
  done: () => "Done",
};

export function AccountDialog({ purpose, account, onAccount, onClose, server }: AccountDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const [step, setStep] = useState<DialogStep>(() => firstStep(account));
  const [email, setEmail] = useState(account?.email ?? "");
  const [code, setCode] = useState("");
  const action = useOneAction();
  const { running: working, error, setError } = action;
  const openedByItself = useRef(false);
  const wait = useBillingWait((answer) => {
    onAccount(answer);
    if (answer?.plan) setStep("done");
  });

  useEffect(() => {
    showModal(dialog.current);
    const element = dialog.current;
    return () => {
      if (element?.open && typeof element.close === "function") element.close();
    };
  }, []);

  // Each step puts the focus on its first field, else on the last button of the footer.
  useEffect(() => {
    const element = dialog.current;
    const first = element?.querySelector<HTMLElement>("input") ?? [...(element?.querySelectorAll<HTMLElement>("footer button") ?? [])].pop();
    first?.focus();
  }, [step]);

  /** Every action of the dialog runs alone; a failure is shown inside. */
  const act = (job: () => Promise<void>) => action.run(job);

  const sendCode = () =>
    act(async () => {
      await appApi.sendCode(email.trim(), currentLanguage());
      setCode("");
      setStep("code");
    });

  const signIn = (typed: string) =>
    act(async () => {
      const signedIn = await appApi.signIn(email.trim(), typed);
      onAccount(signedIn);
      if (!signedIn.plan) setStep("pay");
      else if (purpose === "create") setStep("done");
      else onClose();
    });

  const pay = () =>
    act(async () => {
      await appApi.openBilling(false);
      wait.start(planKey(null));
    });

  // Signing up goes on to the payment page by itself, once per dialog.
  useEffect(() => {
    if (purpose !== "create" || step !== "pay" || working || openedByItself.current) return;
    openedByItself.current = true;
    void pay();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [purpose, step, working]);

  const changeCode = (text: string) => {
    const before = codeDigits(code);
    setCode(text);
    const digits = codeDigits(text);
    if (digits.length === 6 && digits !== before) void signIn(digits);
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (step === "email") void sendCode();
    else if (step === "code") void signIn(code);
    else if (step === "pay") void pay();
    else onClose();
  };

  const waiting = wait.reference !== null;
  const price = priceText();

  return (
    <dialog
      ref={dialog}
      className="account-dialog"
      aria-labelledby="account-dialog-title"
      {...escapeCloses(onClose)}
    >
      <form onSubmit={submit}>
        <header className="dialog-head">
          <h2 id="account-dialog-title">{accountDialogTitle(step, purpose, server)}</h2>
          <button type="button" className="quiet round" aria-label={translate("Close")} onClick={onClose}>
            <Icon name="close" />
          </button>
        </header>
        {purpose === "create" && step !== "done" && (
          <ol className="account-steps" aria-label={translate("Steps")}>
            {stepNames.map(([name, label], index) => {
              const position = stepNames.findIndex(([s]) => s === step);
              return (
                <li key={name} aria-current={name === step ? "step" : undefined} className={index < position ? "passed" : undefined}>
                  <span className="step-mark">{index < position ? <Icon name="tick" size={14} /> : index + 1}</span>
                  <span>{translate(label)}</span>
                </li>
              );
            })}
          </ol>
        )}
        {step === "email" && (
          <>
            {purpose === "create" && (
              <div className="account-offer">
                <UnlockList />
                <p className="price">{yearOffer()}</p>
              </div>
            )}
            <label className="field">
              <span>{translate("Your email address")}</span>
              <input
                type="email"
                required
                placeholder={emailExampleText}
                value={email}
                disabled={working}
                onChange={(event) => setEmail(event.target.value)}
              />
            </label>
            <p className="hint">{codeHint(server)}</p>
            {showsLegalLine(server) && (
              <p className="legal-line hint">
                {purpose === "create" && <span>{translate("By creating an account, you agree to the terms.")} </span>}
                <LegalLink page="terms" /> <LegalLink page="privacy" />
              </p>
            )}
          </>
        )}
        {step === "code" && (
          <>
            <p>{translate("Enter the code we sent to {email}. It works for 10 minutes.", { email: email.trim() })}</p>
            <input
              className="code-field"
              aria-label={translate("Code from the email")}
              required
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={9}
              placeholder="000000"
              value={code}
              disabled={working}
              onChange={(event) => changeCode(event.target.value)}
            />
            <p className="account-links">
              <button type="button" className="link-button" disabled={working} onClick={() => void sendCode()}>
                {translate("Send a new code")}
              </button>
              <button
                type="button"
                className="link-button"
                disabled={working}
                onClick={() => {
                  setError(null);
                  setStep("email");
                }}
              >
                {translate("Use another address")}
              </button>
            </p>
          </>
        )}
        {step === "pay" &&
          (purpose === "log-in" && !waiting ? (
            <>
              <p>{translate("You are logged in as {email}. This Lekta Account is not unlocked yet.", { email })}</p>
              <div className="account-offer">
                <UnlockList />
                <p className="price">{yearOffer()}</p>
              </div>
            </>
          ) : (
            <>
              <p>{translate("Pay {price} for a year on the page in your browser. When that is done, this continues by itself.", { price })}</p>
              {waiting && (
                <p className="waiting" role="status">
                  <span className="spinner" aria-hidden="true" />
                  <span>{translate("Waiting for the payment...")}</span>
                </p>
              )}
            </>
          ))}
        {step === "done" && (
          <div className="account-done">
            <Icon name="tick" size={30} />
            <p>{translate(accountUnlockedText)}</p>
          </div>
        )}
        {error !== null && (
          <p className="dialog-error" role="alert">
            {translateError(error)}
          </p>
        )}
        <footer className="dialog-foot">
          {step === "pay" && (
            <button type="button" className="quiet" onClick={onClose}>
              {translate("Later")}
            </button>
          )}
          <button type="submit" className="primary" disabled={working && step !== "done"}>
            {translate(submitLabels[step](working, waiting))}
          </button>
        </footer>
      </form>
    </dialog>
  );
}
