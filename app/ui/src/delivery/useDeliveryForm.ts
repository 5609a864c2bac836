// The e-reader settings form's state: what was typed and chosen, over the stored settings.
import { useState } from "react";
import type { KindleSettings } from "../api";
import { platform as pagePlatform, type Platform } from "../i18n";
import {
  mailServerNeeded,
  passwordSaved,
  settingsToSave,
  startingForm,
  submitLabels,
  withSender,
  type DeliveryForm,
} from "./deliveryForm";

export interface DeliveryFormState {
  form: DeliveryForm;
  stored: KindleSettings;
  firstSetup: boolean;
  serverDelivers: boolean;
  platform: Platform;
  /** The disclosure "Mail server" is open. */
  serverOpen: boolean;
  passwordSaved: boolean;
  change(part: Partial<DeliveryForm>): void;
  changeSender(sender: string): void;
  setServerOpen(open: boolean): void;
  /** What a save stores, with the typed password. */
  toSave(): { settings: KindleSettings; password: string };
  labels: { action: string; working: string };
  /** After a successful save: the saved settings become the stored ones, the password goes. */
  saved(settings: KindleSettings): void;
}

export function useDeliveryForm(
  initial: KindleSettings,
  firstSetup: boolean,
  serverDelivers: boolean,
  platform: Platform = pagePlatform,
): DeliveryFormState {
  const [stored, setStored] = useState(initial);
  const [form, setForm] = useState(() => startingForm({ stored: initial, firstSetup, serverDelivers, platform }));
  const [serverOpen, setServerOpen] = useState(() => mailServerNeeded(form.sender));
  return {
    form,
    stored,
    firstSetup,
    serverDelivers,
    platform,
    serverOpen,
    passwordSaved: passwordSaved(stored, form),
    change: (part) => setForm((before) => ({ ...before, ...part })),
    changeSender: (sender) => {
      setForm((before) => withSender(before, stored, sender));
      if (mailServerNeeded(sender)) setServerOpen(true);
    },
    setServerOpen,
    toSave: () => ({ settings: settingsToSave(stored, form), password: form.password }),
    labels: submitLabels(form),
    saved: (settings) => {
      setStored(settings);
      setForm((before) => ({ ...before, password: "" }));
    },
  };
}
