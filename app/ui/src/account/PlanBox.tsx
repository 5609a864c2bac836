// The plan part of the account box on a server with billing: the plan or the offer, the
// deletion notice of an ended account, the wait for the browser, and the payment actions.
import type { Account, SyncStatus } from "../api";
import { translate } from "../i18n";
import { deletionNotice, planLine, yearOffer } from "./accountFacts";
import { UnlockList } from "./UnlockList";

export interface PlanBoxProps {
  account: Account | null;
  sync: SyncStatus;
  busy: boolean;
  waiting: boolean;
  onCancelWait(): void;
  onCreate(): void;
  onLogIn(): void;
  /** "Manage payment" or "Past invoices": the billing page, then a wait for a change. */
  onBilling(): void;
}

export function PlanBox({ account, sync, busy, waiting, onCancelWait, onCreate, onLogIn, onBilling }: PlanBoxProps) {
  const plan = account?.plan ?? null;
  const notice = deletionNotice(account, sync);
  return (
    <div className="plan-box">
      {plan ? (
        <>
          <h3>{translate("Your Lekta Account is active")}</h3>
          <p>{planLine(plan)}</p>
          {notice && <DeletionNotice lines={notice} />}
        </>
      ) : notice ? (
        <>
          <h3>{translate("Your Lekta Account has ended")}</h3>
          <DeletionNotice lines={notice} />
        </>
      ) : (
        <>
          <h3>{translate("A Lekta Account unlocks")}</h3>
          <UnlockList />
        </>
      )}
      {!plan && <p className="price">{yearOffer()}</p>}
      {waiting ? (
        <p className="waiting" role="status">
          <span className="spinner" aria-hidden="true" />
          <span>{translate("Continue in your browser. This updates by itself.")}</span>{" "}
          <button type="button" className="link-button" onClick={onCancelWait}>
            {translate("Cancel")}
          </button>
        </p>
      ) : (
        <div className="settings-buttons">
          {!plan && (
            <button type="button" className="primary" disabled={busy} onClick={onCreate}>
              {translate(notice ? "Activate again" : account ? "Finish your account" : "Create Lekta Account")}
            </button>
          )}
          {!account && (
            <button type="button" onClick={onLogIn}>
              {translate("Log in")}
            </button>
          )}
          {account?.customer && (
            <button type="button" disabled={busy} onClick={onBilling}>
              {translate(plan ? "Manage payment" : "Past invoices")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function DeletionNotice({ lines }: { lines: [string, string] }) {
  return (
    <div className="deletion-notice">
      <p>{lines[0]}</p>
      <p>{lines[1]}</p>
    </div>
  );
}
