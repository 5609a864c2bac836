// The account section's content: the server choice, who is signed in, the plan, sync, the devices,
// and the dialogs to sign in, sign up, change the password and delete the account.
import { useEffect, useRef, useState } from "react";
import { appApi, type Account, type ServerInfo, type SyncStatus } from "../api";
import { translate, translateError } from "../i18n";
import { SmallDialog } from "../dialogs/SmallDialog";
import { chosenDialog, deletionText, offersPassword, type BoxDialog } from "./accountFacts";
import { AccountDialog } from "./AccountDialog";
import { planKey } from "./billingWait";
import { DevicesList } from "./DevicesList";
import { PasswordDialog } from "./PasswordDialog";
import { PlanBox } from "./PlanBox";
import { ServerChoice } from "./ServerChoice";
import { useBillingWait } from "./useBillingWait";
import { useOneAction } from "./useOneAction";
import { accountCanSync } from "../sync/syncFacts";
import { SyncSettings } from "../sync/SyncSettings";

export interface AccountBoxProps {
  /** undefined while not yet loaded, null when nobody is signed in. */
  account: Account | null | undefined;
  onAccount(account: Account | null): void;
  server: ServerInfo;
  onServer(server: ServerInfo): void;
  sync: SyncStatus;
}

export function AccountBox({ account, onAccount, server, onServer, sync }: AccountBoxProps) {
  const action = useOneAction();
  const { running: busy, error, setError } = action;
  const [dialog, setDialog] = useState<BoxDialog | null>(null);
  const latest = useRef(onAccount);
  latest.current = onAccount;
  const wait = useBillingWait(onAccount);

  const loadAccount = async () => latest.current(await appApi.account());

  /** One of the box's own commands: one at a time; after a failure the account is loaded again. */
  const run = (job: () => Promise<unknown>) => action.run(job, loadAccount);

  useEffect(() => {
    void run(loadAccount);
    // The account is loaded once each time the box is shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const connect = async (target: string | null) => {
    const now = await appApi.connectServer(target);
    onServer(now);
    setError(null);
    void run(loadAccount);
    return now;
  };

  const signOut = () =>
    run(async () => {
      await appApi.signOut();
      wait.end();
      onAccount(null);
    });

  const errorLine = error !== null && (
    <p className="dialog-error" role="alert">
      {translateError(error)}
    </p>
  );

  const choice = <ServerChoice server={server} signedIn={Boolean(account)} onConnect={connect} />;

  if (account === undefined) {
    return (
      <div className="account-box">
        {choice}
        {errorLine || <p className="hint">{translate("Looking for your account...")}</p>}
        {error !== null && (
          <button type="button" disabled={busy} onClick={() => void run(loadAccount)}>
            {translate("Try again")}
          </button>
        )}
      </div>
    );
  }

  const close = () => setDialog(null);
  const chosen = dialog && chosenDialog(dialog, server);

  return (
    <div className="account-box">
      {choice}
      {account && (
        <p className="account-who">
          <strong>{account.email}</strong>
          <button type="button" disabled={busy} onClick={() => void signOut()}>
            {translate("Log out")}
          </button>
        </p>
      )}
      {errorLine}
      {server.billing ? (
        <PlanBox
          account={account}
          sync={sync}
          busy={busy}
          waiting={wait.reference !== null}
          onCancelWait={wait.end}
          onCreate={() => setDialog("create")}
          onLogIn={() => setDialog("log-in")}
          onBilling={() =>
            void run(async () => {
              const key = planKey(account);
              await appApi.openBilling(true);
              wait.start(key);
            })
          }
        />
      ) : (
        !account && (
          <div className="account-log-in">
            <p>{translate("Log in to sync your library through {name}.", { name: server.name })}</p>
            <div className="settings-buttons">
              <button type="button" className="primary" onClick={() => setDialog("log-in")}>
                {translate("Log in")}
              </button>
              {offersPassword(server) && server.registration !== "closed" && (
                <button type="button" onClick={() => setDialog("create")}>
                  {translate("Create an account")}
                </button>
              )}
            </div>
          </div>
        )
      )}
      {accountCanSync(account, server) && <SyncSettings sync={sync} />}
      {account && (
        <>
          <h3>{translate("Your devices")}</h3>
          <DevicesList
            devices={account.devices}
            busy={busy}
            onLogOut={(id) =>
              void run(async () => {
                await appApi.removeDevice(id);
                await loadAccount();
              })
            }
          />
          <p className="account-links">
            {offersPassword(server) && (
              <button type="button" className="link-button" disabled={busy} onClick={() => setDialog("password")}>
                {translate("Change password...")}
              </button>
            )}
            <button type="button" className="link-button danger" disabled={busy} onClick={() => setDialog("delete")}>
              {translate("Delete account...")}
            </button>
          </p>
        </>
      )}
      {chosen?.kind === "account" && (
        <AccountDialog purpose={chosen.purpose} account={account} onAccount={onAccount} onClose={close} server={server} />
      )}
      {chosen?.kind === "password" && (
        <PasswordDialog
          purpose={chosen.purpose}
          server={server}
          onAccount={onAccount}
          onClose={close}
          onCode={() => setDialog("code")}
        />
      )}
      {chosen?.kind === "delete" && (
        <SmallDialog
          title={translate("Delete your Lekta Account?")}
          action={translate("Delete account")}
          working={translate("Deleting...")}
          danger
          onClose={close}
          onSubmit={async () => {
            await appApi.deleteAccount();
            wait.end();
            onAccount(null);
          }}
        >
          <p>{deletionText(server, account)}</p>
          <p>
            <strong>{translate("The books on this computer stay.")}</strong>
          </p>
        </SmallDialog>
      )}
    </div>
  );
}
