// The devices signed in to the account; every one but this device can be logged out.
import type { Device } from "../api";
import { translate } from "../i18n";
import { Icon } from "../library/Icon";
import { dateText } from "./accountFacts";

export function DevicesList({ devices, busy, onLogOut }: { devices: Device[]; busy: boolean; onLogOut(id: string): void }) {
  return (
    <ul className="devices-list">
      {devices.map((device) => (
        <li key={device.id}>
          <Icon name="tablet" size={16} />
          <span className="device-name">
            <span>{device.name}</span>
            <small>{device.current ? translate("This device") : translate("Last used on {date}", { date: dateText(device.seen) })}</small>
          </span>
          {!device.current && (
            <button
              type="button"
              aria-label={translate("Log out {device}", { device: device.name })}
              disabled={busy}
              onClick={() => onLogOut(device.id)}
            >
              {translate("Log out")}
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}
