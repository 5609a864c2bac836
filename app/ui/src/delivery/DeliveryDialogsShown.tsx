// The send and copy flows' dialogs as the frame shows them: "Set up your e-reader", the drive
// chooser and the e-mail confirmation.
import type { ServerInfo } from "../api";
import type { FrameState } from "../frame/frameState";
import type { FrameStore } from "../frame/frameStore";
import { DriveChooser } from "./DriveChooser";
import { EmailConfirmDialog } from "./EmailConfirmDialog";
import { ReaderSetupDialog } from "./ReaderSetupDialog";
import type { SendFlows } from "./sendFlows";

export function DeliveryDialogsShown({ store, state, flows, server }: { store: FrameStore; state: FrameState; flows: SendFlows; server: ServerInfo }) {
  const { readerSetup, driveWait, emailConfirm } = state;
  return (
    <>
      {readerSetup && (
        <ReaderSetupDialog
          settings={readerSetup.settings}
          firstSetup={readerSetup.firstSetup}
          server={server}
          email={state.account?.email ?? null}
          onSave={flows.saveSettings}
          onClose={() => store.setDelivery({ readerSetup: null })}
        />
      )}
      {driveWait && (
        <DriveChooser
          wait={driveWait}
          onClose={() => store.setDelivery({ driveWait: null })}
          onFound={(drive) => {
            store.setDelivery({ driveWait: null });
            void flows.copyTo(driveWait.books, drive);
          }}
          onPick={(drive) => {
            store.setDelivery({ driveWait: null });
            void flows.pickDrive(driveWait.books, drive);
          }}
        />
      )}
      {emailConfirm && (
        <EmailConfirmDialog
          confirm={emailConfirm}
          onClose={() => store.setDelivery({ emailConfirm: null })}
          onSend={() => {
            store.setDelivery({ emailConfirm: null });
            void flows.sendByEmail(emailConfirm.books);
          }}
          onChange={() => store.setDelivery({ emailConfirm: null, readerSetup: { settings: emailConfirm.settings, firstSetup: false } })}
        />
      )}
    </>
  );
}
