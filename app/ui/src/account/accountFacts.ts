// What the account screens work out from the account, the server and the sync state: the
// price, dates, the plan line, the deletion texts, the dialogs' titles and hints, and which
// dialog a purpose opens.
import type { Account, Plan, ServerInfo, SyncStatus } from "../api";
import { currentLanguage, translate } from "../i18n";

/** The price of a year, in euros. */
export const yearPrice = 11.99;

export type DialogPurpose = "create" | "log-in";
export type DialogStep = "email" | "code" | "pay" | "done";

export function priceText(language: string = currentLanguage()): string {
  return new Intl.NumberFormat(language, { style: "currency", currency: "EUR" }).format(yearPrice);
}

/** A Unix time in seconds as a date in the long style of the language. */
export function dateText(seconds: number, language: string = currentLanguage()): string {
  return new Intl.DateTimeFormat(language, { dateStyle: "long" }).format(new Date(seconds * 1000));
}

export function yearOffer(): string {
  return translate("{price} a year, until you cancel.", { price: priceText() });
}

/** The one line under "Your Lekta Account is active". */
export function planLine(plan: Plan): string {
  if (plan.late) return translate("The last payment did not go through. Check your card to keep your account active.");
  const date = dateText(plan.until);
  return plan.ends ? translate("Active until {date}. It will not renew.", { date }) : translate("Renews on {date}.", { date });
}

/** What happens to the books on this computer once the account's data is deleted. */
export function keepBooksLine(sync: SyncStatus): string {
  return sync.state === "off"
    ? translate("Sync is off on this computer. To keep books that are not downloaded yet, open them before then.")
    : translate(
        "Everything stays on this computer. Lekta downloads the books that are missing here and keeps working without an account. Keep it open until that is done.",
      );
}

/** The deletion notice of an ended account, or none. */
export function deletionNotice(account: Account | null, sync: SyncStatus): [string, string] | null {
  if (account?.deletes == null) return null;
  return [
    translate("On {date}, 30 days after it ends, your books and everything about them are deleted from Lekta's server.", {
      date: dateText(account.deletes),
    }),
    keepBooksLine(sync),
  ];
}

/** The first line of the account deletion confirmation. */
export function deletionText(server: ServerInfo, account: Account | null): string {
  if (!server.billing) return translate("Your account and devices are removed from the server.");
  return account?.plan
    ? translate("It ends at once, also the time you have paid for. Your account and devices are removed from Lekta's server.")
    : translate("Your account and devices are removed from Lekta's server.");
}

export function offersPassword(server: ServerInfo | undefined): boolean {
  return server?.login.includes("password") ?? false;
}

export function offersCode(server: ServerInfo | undefined): boolean {
  return server?.login.includes("email_code") ?? false;
}

/** Where the account dialog starts for the account it is given. */
export function firstStep(account: Account | null): DialogStep {
  if (!account) return "email";
  return account.plan ? "done" : "pay";
}

/** The account dialog's title; `server` is absent when the sidebar opened it. */
export function accountDialogTitle(step: DialogStep, purpose: DialogPurpose, server?: ServerInfo): string {
  if (step === "done") return translate("Your Lekta Account is active");
  if (purpose === "create") return translate("Create your Lekta Account");
  if (server && !server.billing) return translate("Log in to {name}", { name: server.name });
  return translate("Log in to Lekta");
}

export function codeHint(server?: ServerInfo): string {
  return server && offersPassword(server)
    ? translate("We send a code to this address.")
    : translate("We send a code to this address. There is no password.");
}

/** The terms and privacy line is shown unless the dialog belongs to a server without billing. */
export function showsLegalLine(server?: ServerInfo): boolean {
  return !server || server.billing;
}

/** The dialogs that the account box opens. */
export type BoxDialog = "create" | "log-in" | "password" | "code" | "delete";

/** Which dialog a box dialog opens on this server, with its purpose. */
export function chosenDialog(
  dialog: BoxDialog,
  server: ServerInfo,
): { kind: "password"; purpose: "create" | "log-in" | "change" } | { kind: "account"; purpose: DialogPurpose } | { kind: "delete" } {
  if (dialog === "delete") return { kind: "delete" };
  if (dialog === "password") return { kind: "password", purpose: "change" };
  if (dialog !== "code" && offersPassword(server)) return { kind: "password", purpose: dialog };
  return { kind: "account", purpose: dialog === "create" && server.billing ? "create" : "log-in" };
}

/** The digits of a typed code. */
export function codeDigits(text: string): string {
  return text.replace(/[^0-9]/g, "");
}
