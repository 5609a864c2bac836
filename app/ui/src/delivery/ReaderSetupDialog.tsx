// "Set up your e-reader": the delivery settings form in a small dialog, opened by a send that
// finds something missing. It closes after a successful save; the send is not resumed.
import type { KindleSettings, ServerInfo } from "../api";
import { translate } from "../i18n";
import { SmallDialog } from "../dialogs/SmallDialog";
import { DeliveryFields } from "./DeliveryFields";
import { useDeliveryForm } from "./useDeliveryForm";

export interface ReaderSetupDialogProps {
  settings: KindleSettings;
  firstSetup: boolean;
  server: ServerInfo;
  email: string | null;
  onSave(settings: KindleSettings, password: string): Promise<unknown>;
  onClose(): void;
}

export function ReaderSetupDialog({ settings, firstSetup, server, email, onSave, onClose }: ReaderSetupDialogProps) {
  const state = useDeliveryForm(settings, firstSetup, server.kindle);
  return (
    <SmallDialog
      title={translate("Set up your e-reader")}
      action={translate(state.labels.action)}
      working={translate(state.labels.working)}
      className="reader-setup"
      onClose={onClose}
      onSubmit={() => {
        const { settings: next, password } = state.toSave();
        return onSave(next, password);
      }}
    >
      <DeliveryFields state={state} email={email} billing={server.billing} />
    </SmallDialog>
  );
}
