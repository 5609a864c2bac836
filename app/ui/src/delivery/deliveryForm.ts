// The e-reader settings form's rules without React: where the form starts, which delivery
// methods it offers, the mail settings being edited, what a save stores and how the form's
// texts follow from it. The form component keeps a DeliveryForm and asks these.
import type { DeliveryMethod, KindleSettings, MailSettings, ReaderKind } from "../api";
import type { Platform } from "../i18n";
import { smtpPresets, type SmtpPreset } from "./deliveryAddresses";

/** What the user has typed and chosen; host, port and user name are null while none was typed. */
export interface DeliveryForm {
  reader: ReaderKind | null;
  method: DeliveryMethod;
  addresses: string;
  sender: string;
  password: string;
  host: string | null;
  port: string | null;
  username: string | null;
}

/** Where the form is shown and for whom. */
export interface FormSetting {
  stored: KindleSettings;
  /** The dialog opened by a send because nothing is set up yet. */
  firstSetup: boolean;
  /** The account server delivers books to Kindles. */
  serverDelivers: boolean;
  platform: Platform;
}

export const defaultPort = 465;

export const defaultKindleSettings: Readonly<KindleSettings> = Object.freeze({
  reader: null,
  drive: null,
  method: "app",
  mail: null,
  lekta: [],
});

/** "lekta" where the server delivers; else "email", except "app" on macOS outside a first setup. */
export function suggestedMethod({ serverDelivers, platform, firstSetup }: Omit<FormSetting, "stored">): DeliveryMethod {
  if (serverDelivers) return "lekta";
  if (platform !== "mac" || firstSetup) return "email";
  return "app";
}

/** The methods the choice "Send books with" offers, in its order. */
export function offeredMethods(serverDelivers: boolean, platform: Platform): DeliveryMethod[] {
  const methods: DeliveryMethod[] = [];
  if (serverDelivers) methods.push("lekta");
  if (platform === "mac") methods.push("app");
  methods.push("email");
  return methods;
}

/** The stored method, unless the form starts from the suggestion. */
export function startingMethod(setting: FormSetting): DeliveryMethod {
  const { stored, firstSetup, serverDelivers, platform } = setting;
  if (
    firstSetup ||
    stored.reader === null ||
    (stored.method === "app" && platform !== "mac") ||
    (stored.method === "lekta" && !serverDelivers)
  ) {
    return suggestedMethod(setting);
  }
  return stored.method;
}

export function startingForm(setting: FormSetting): DeliveryForm {
  const { stored } = setting;
  const addresses = stored.lekta.length > 0 ? stored.lekta : (stored.mail?.kindle ?? []);
  return {
    reader: stored.reader,
    method: startingMethod(setting),
    addresses: addresses.join(", "),
    sender: stored.mail?.from ?? "",
    password: "",
    host: stored.mail ? stored.mail.host : null,
    port: stored.mail ? String(stored.mail.port) : null,
    username: stored.mail ? stored.mail.username : null,
  };
}

/** The Kindle addresses typed, split at commas, semicolons and white space. */
export function splitAddresses(text: string): string[] {
  return text.split(/[,;\s]+/u).filter((piece) => piece !== "");
}

/** The mail domain of an address: after the first at sign, up to a second one. */
export function mailDomain(address: string): string | null {
  const parts = address.trim().toLowerCase().split("@");
  return parts.length < 2 ? null : parts[1];
}

/** The first preset that lists the sender's mail domain. */
export function presetFor(sender: string): SmtpPreset | undefined {
  const domain = mailDomain(sender);
  if (domain === null) return undefined;
  return smtpPresets.find((preset) => preset.domains.includes(domain));
}

/** The mail server's fields as shown: what was typed, else what follows from the sender. */
export function mailServerFields(form: DeliveryForm): { host: string; port: string; username: string } {
  const preset = presetFor(form.sender);
  return {
    host: form.host ?? preset?.host ?? "",
    port: form.port ?? String(preset?.port ?? defaultPort),
    username: form.username ?? form.sender.trim(),
  };
}

/** The mail settings being edited. */
export function editedMail(form: DeliveryForm): MailSettings {
  const fields = mailServerFields(form);
  return {
    kindle: splitAddresses(form.addresses),
    from: form.sender.trim(),
    host: fields.host.trim(),
    port: Number(fields.port.trim()),
    username: fields.username.trim(),
  };
}

/** Whether "Mail server" opens by itself: an address that is not a preset provider's. */
export function mailServerNeeded(sender: string): boolean {
  return sender.includes("@") && sender.includes(".") && presetFor(sender) === undefined;
}

/** A new sender: one other than the stored one forgets the typed host, port and user name. */
export function withSender(form: DeliveryForm, stored: KindleSettings, sender: string): DeliveryForm {
  if (sender.trim() === (stored.mail?.from ?? "")) return { ...form, sender };
  return { ...form, sender, host: null, port: null, username: null };
}

/** The stored password serves: the stored mail account has the host and user name being edited. */
export function passwordSaved(stored: KindleSettings, form: DeliveryForm): boolean {
  if (!stored.mail) return false;
  const mail = editedMail(form);
  return stored.mail.host === mail.host && stored.mail.username === mail.username;
}

/** What a save stores: the chosen method's part from the form, the rest as it was. */
export function settingsToSave(stored: KindleSettings, form: DeliveryForm): KindleSettings {
  return {
    reader: form.reader,
    drive: form.reader === stored.reader ? stored.drive : null,
    method: form.method,
    mail: form.method === "email" ? editedMail(form) : stored.mail,
    lekta: form.method === "lekta" ? splitAddresses(form.addresses) : stored.lekta,
  };
}

/** Whether saving signs in to the mail server first. */
export function signsIn(form: DeliveryForm): boolean {
  return form.reader === "kindle" && form.method === "email";
}

/** The submit button's label and its label while working. */
export function submitLabels(form: DeliveryForm): { action: string; working: string } {
  return signsIn(form) ? { action: "Check and save", working: "Signing in..." } : { action: "Save", working: "Saving..." };
}

/** The message after a successful save. */
export function savedMessage(settings: KindleSettings): string {
  if (settings.reader !== "kindle") return "Saved. Connect your e-reader by cable when you send a book.";
  switch (settings.method) {
    case "lekta":
      return "Saved. Books now go straight to your Kindle.";
    case "email":
      return "Signed in. Books now go to your Kindle by email.";
    case "app":
      return "Books now open in Amazon's Send to Kindle app.";
  }
}

/** Where the password is kept, as the platform calls it. */
export function passwordNote(platform: Platform): string {
  if (platform === "windows") return "Kept in Windows Credential Manager";
  if (platform === "linux") return "Kept in your system's keyring";
  return "Kept in the macOS keychain";
}

/** The Amazon site chosen first for the page's language. */
export function amazonSiteFor(language: string): string {
  if (language === "de") return "amazon.de";
  if (language === "es") return "amazon.es";
  return "amazon.com";
}
