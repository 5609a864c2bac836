// What the sync screens work out from the sync state, the account and a book: whether the
// account can sync, whether the library counts as synced, the status line of the sync block,
// and the files of a book that only the account holds.
import type { Account, Book, RemoteFile, ServerInfo, SyncStatus } from "../api";
import { currentLanguage, translate } from "../i18n";

/** The account has a plan, or someone is signed in to a server that does no billing. */
export function accountCanSync(account: Account | null | undefined, server: ServerInfo | undefined): boolean {
  if (!account) return false;
  return Boolean(account.plan) || server?.billing === false;
}

/** What the shelf of a circle reads: the library takes part in sync. */
export function librarySynced(sync: SyncStatus): boolean {
  return sync.state !== "off" && sync.state !== "unavailable" && sync.state !== "other_account";
}

/** The sync switch stands on unless sync is off or the library belongs to another account. */
export function switchOn(sync: SyncStatus): boolean {
  return sync.state !== "off" && sync.state !== "other_account";
}

/** A Unix time in seconds as a time of day, short style, in the interface language. */
export function timeOfDay(seconds: number, language: string = currentLanguage()): string {
  return new Intl.DateTimeFormat(language, { timeStyle: "short" }).format(new Date(seconds * 1000));
}

/** The sync block's status line; empty for a failed round, whose alert says what happened. */
export function statusLine(sync: SyncStatus, language: string = currentLanguage()): string {
  switch (sync.state) {
    case "working":
      return sync.file !== 0 ? translate("Moving file {n} of {total}...", { n: sync.file, total: sync.of }) : translate("Syncing...");
    case "done":
      return translate("Up to date, {time}.", { time: timeOfDay(sync.at, language) });
    case "off":
      return translate("Off. Changes on this device stay here.");
    case "other_account":
      return translate("This library was synced with another Lekta Account. Switch on to sync it with this one.");
    case "failed":
      return "";
    case "unavailable":
      return translate("Starting...");
  }
}

/** The account's ready files of a book, but only while the book has no file of its own. */
export function accountOnlyFiles(book: Book): RemoteFile[] {
  if (book.files.length > 0) return [];
  return book.elsewhere.filter((file) => file.ready);
}
