// The e-readers as the screens name them, with what the user does on each to connect it.
import type { ReaderKind } from "../api";
import { translate } from "../i18n";

/** The kinds in the order the choice "Your e-reader" lists them. */
export const readerKinds: readonly ReaderKind[] = ["kindle", "kobo", "pocketbook", "tolino", "other"];

const shownNames: Record<ReaderKind, string> = { kindle: "Kindle", kobo: "Kobo", pocketbook: "PocketBook", tolino: "tolino", other: "" };

/** The reader's shown name; empty for no reader and for "other". */
export function readerName(kind: ReaderKind | null | undefined): string {
  return kind ? shownNames[kind] : "";
}

/** What the reader asks of the user once it is plugged in. */
export function readerHint(kind: ReaderKind | null | undefined): string {
  if (kind === "kobo") return translate("Then tap Connect on the Kobo.");
  if (kind === "pocketbook") return translate("Then choose PC Link on the PocketBook.");
  return translate("If it asks what to do, let the computer use it as a drive.");
}

export const tolinoHintText =
  "Newer tolino readers may not show up as a drive. Then save copies of your books and upload them to the tolino Cloud.";

/** The send buttons' labels: the long one, and the short one for a narrow bar. */
export function sendLabels(kind: ReaderKind | null | undefined): { long: string; short: string } {
  const name = readerName(kind);
  return name
    ? { long: translate("Send to {reader}", { reader: name }), short: name }
    : { long: translate("Send to e-reader"), short: translate("E-reader") };
}
