// The settings page's e-reader section: the delivery settings form with its own save button;
// a failed save shows below the fields and leaves the form as it was.
import { useState, type FormEvent } from "react";
import type { KindleSettings, ServerInfo } from "../api";
import { translate, translateError, type Platform } from "../i18n";
import { errorText } from "../native";
import { DeliveryFields } from "./DeliveryFields";
import { useDeliveryForm } from "./useDeliveryForm";

export interface DeliveryPanelProps {
  settings: KindleSettings;
  server: ServerInfo;
  email: string | null;
  busy: boolean;
  onSave(settings: KindleSettings, password: string): Promise<unknown>;
  /** The page's own platform unless a test tells another. */
  platform?: Platform;
}

export function DeliveryPanel({ settings, server, email, busy, onSave, platform }: DeliveryPanelProps) {
  const state = useDeliveryForm(settings, false, server.kindle, platform);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving || busy) return;
    const { settings: next, password } = state.toSave();
    setSaving(true);
    setError(null);
    try {
      await onSave(next, password);
      state.saved(next);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <form className="delivery-settings" onSubmit={(event) => void submit(event)}>
      <fieldset disabled={saving || busy}>
        <DeliveryFields state={state} email={email} billing={server.billing} />
      </fieldset>
      {error !== null && (
        <p className="dialog-error" role="alert">
          {translateError(error)}
        </p>
      )}
      <div className="settings-buttons">
        <button type="submit" className="primary" disabled={saving || busy}>
          {translate(saving ? state.labels.working : state.labels.action)}
        </button>
      </div>
    </form>
  );
}
