// The addresses behind the e-reader screens' links and buttons, and the mail providers whose
// SMTP servers the form fills in by itself. Settings of the page, kept here in one place.

export type PresetHint = "app password" | "allow mail programs" | "Proton Bridge";

/** A mail provider's SMTP server, chosen by the domain of the sender's address. */
export interface SmtpPreset {
  provider: string;
  domains: readonly string[];
  host: string;
  port: number;
  hint: PresetHint;
}

export const smtpPresets: readonly SmtpPreset[] = [
  { provider: "Gmail", domains: ["gmail.com", "googlemail.com"], host: "smtp.gmail.com", port: 465, hint: "app password" },
  { provider: "iCloud Mail", domains: ["icloud.com", "me.com", "mac.com"], host: "smtp.mail.me.com", port: 587, hint: "app password" },
  { provider: "Yahoo Mail", domains: ["yahoo.com"], host: "smtp.mail.yahoo.com", port: 465, hint: "app password" },
  { provider: "Fastmail", domains: ["fastmail.com"], host: "smtp.fastmail.com", port: 465, hint: "app password" },
  { provider: "WP Poczta", domains: ["wp.pl"], host: "smtp.wp.pl", port: 465, hint: "allow mail programs" },
  { provider: "o2 Poczta", domains: ["o2.pl"], host: "poczta.o2.pl", port: 465, hint: "allow mail programs" },
  { provider: "Onet Poczta", domains: ["onet.pl", "op.pl", "poczta.onet.pl"], host: "smtp.poczta.onet.pl", port: 465, hint: "allow mail programs" },
  { provider: "Interia Poczta", domains: ["interia.pl"], host: "poczta.interia.pl", port: 465, hint: "allow mail programs" },
  // Proton Bridge serves SMTP on this computer's loopback address.
  { provider: "Proton Mail", domains: ["proton.me", "protonmail.com", "pm.me"], host: "127.0.0.1", port: 1025, hint: "Proton Bridge" },
];

/** The hint shown under the password for each kind of preset. */
export const presetHints: Record<PresetHint, string> = {
  "app password": "Use an app password made in your account's security settings, not your normal one.",
  "allow mail programs": "You may first have to allow mail programs in your mailbox settings.",
  "Proton Bridge": "Needs Proton Bridge running on this computer. Use the password Bridge shows.",
};

/** Amazon's sites for the approval page, in the order the choice shows them. */
export const amazonSites: readonly string[] = [
  "amazon.com",
  "amazon.de",
  "amazon.es",
  "amazon.co.uk",
  "amazon.fr",
  "amazon.it",
  "amazon.nl",
  "amazon.com.br",
];

/** The page on an Amazon site where approved senders are added. */
export function approvalPageUrl(site: string): string {
  return `https://www.${site}/hz/mycd/myx#/home/settings/pdoc`;
}

/** Amazon's download page for its Send to Kindle app. */
export const amazonAppDownloadUrl = "https://www.amazon.com/sendtokindle";

/** The tolino help page on saving books to the tolino Cloud. */
export const tolinoHelpUrl = "https://mytolino.de/tolino-cloud-hilfe/";

/** Where users write about e-readers that do not work by cable. */
export const supportAddress = "support@lekta.app";

/** A new mail to the support address with the given subject. */
export function supportMailUrl(subject: string): string {
  return `mailto:${supportAddress}?subject=${encodeURIComponent(subject)}`;
}

/** The examples in the form's fields. */
export const kindleAddressExample = "name@kindle.com";
export const mailServerExample = "smtp.example.com";
