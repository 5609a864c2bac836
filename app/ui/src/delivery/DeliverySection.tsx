// The content of the settings page's section "E-reader": nothing while the stored settings
// are asked for, their failure as an error notice, else the delivery settings panel.
import { useEffect, useState } from "react";
import { appApi, type KindleSettings, type ServerInfo } from "../api";
import { translateError } from "../i18n";
import { errorText } from "../native";
import { DeliveryPanel } from "./DeliveryPanel";

export interface DeliverySectionProps {
  server: ServerInfo;
  email: string | null;
  busy: boolean;
  onSave(settings: KindleSettings, password: string): Promise<unknown>;
  api?: { kindleSettings: typeof appApi.kindleSettings };
}

export function DeliverySection({ api = appApi, ...props }: DeliverySectionProps) {
  const [settings, setSettings] = useState<KindleSettings | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    api.kindleSettings().then(
      (answer) => live && setSettings(answer),
      (failure) => live && setError(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }, [api]);

  if (error !== null) {
    return (
      <p className="dialog-error" role="alert">
        {translateError(error)}
      </p>
    );
  }
  if (settings === null) return null;
  return <DeliveryPanel settings={settings} {...props} />;
}
