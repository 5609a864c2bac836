// The time of the last successful backup made from this page, kept in the page's storage of
// this computer as milliseconds since the epoch. A failing storage reads as none and drops writes.
import { readStored, writeStored } from "../storage";

export const lastBackupKey = "lekta.last-backup";

/** The time of the last backup from this computer, or none. */
export function readLastBackup(): Date | null {
  const stored = Number(readStored(lastBackupKey));
  return Number.isFinite(stored) && stored > 0 ? new Date(stored) : null;
}

export function rememberLastBackup(now: number = Date.now()): void {
  writeStored(lastBackupKey, String(now));
}
