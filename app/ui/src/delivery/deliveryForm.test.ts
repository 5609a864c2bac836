import { describe, expect, it } from "vitest";
import type { KindleSettings } from "../api";
import type { Platform } from "../i18n";
import {
  amazonSiteFor,
  defaultKindleSettings,
  editedMail,
  mailServerFields,
  mailServerNeeded,
  offeredMethods,
  passwordNote,
  passwordSaved,
  presetFor,
  savedMessage,
  settingsToSave,
  splitAddresses,
  startingForm,
  submitLabels,
  withSender,
  type DeliveryForm,
  type FormSetting,
} from "./deliveryForm";

const platforms: Platform[] = ["linux", "windows", "mac"];

const mail = { kindle: ["ida@kindle.com"], from: "ida@posteo.de", host: "posteo.de", port: 587, username: "ida" };
const stored = (over: Partial<KindleSettings> = {}): KindleSettings => ({ ...defaultKindleSettings, ...over });
const setting = (over: Partial<FormSetting> = {}): FormSetting => ({
  stored: stored(),
  firstSetup: false,
  serverDelivers: true,
  platform: "linux",
  ...over,
});
const form = (over: Partial<DeliveryForm> = {}): DeliveryForm => ({
  reader: "kindle",
  method: "email",
  addresses: "",
  sender: "",
  password: "",
  host: null,
  port: null,
  username: null,
  ...over,
});

describe("the methods offered and the starting method", () => {
  // [platform, server delivers, offered]
  it.each([
    ["linux", true, ["lekta", "email"]],
    ["linux", false, ["email"]],
    ["windows", true, ["lekta", "email"]],
    ["windows", false, ["email"]],
    ["mac", true, ["lekta", "app", "email"]],
    ["mac", false, ["app", "email"]],
  ] as const)("on %s with delivery %s offers %j", (platform, delivers, offered) => {
    expect(offeredMethods(delivers, platform)).toEqual(offered);
  });

  // [stored, first setup, server delivers, starting method per platform linux/windows/mac]
  const cases: [string, Partial<KindleSettings>, boolean, boolean, [string, string, string]][] = [
    ["no reader stored: the suggestion", { method: "email" }, false, true, ["lekta", "lekta", "lekta"]],
    ["no reader, no delivery", { method: "lekta" }, false, false, ["email", "email", "app"]],
    ["a first setup without delivery suggests email everywhere", { reader: "kindle", method: "app" }, true, false, ["email", "email", "email"]],
    ["a first setup with delivery", { reader: "kindle", method: "email" }, true, true, ["lekta", "lekta", "lekta"]],
    ["stored app is kept only on macOS", { reader: "kindle", method: "app" }, false, true, ["lekta", "lekta", "app"]],
    ["stored app without delivery", { reader: "kindle", method: "app" }, false, false, ["email", "email", "app"]],
    ["stored lekta with a server that does not deliver", { reader: "kindle", method: "lekta" }, false, false, ["email", "email", "app"]],
    ["stored lekta with delivery is kept", { reader: "kindle", method: "lekta" }, false, true, ["lekta", "lekta", "lekta"]],
    ["stored email is kept", { reader: "kindle", method: "email" }, false, true, ["email", "email", "email"]],
    ["another reader keeps its stored method", { reader: "kobo", method: "email" }, false, false, ["email", "email", "email"]],
  ];
  it.each(cases)("%s", (_name, settings, firstSetup, serverDelivers, expected) => {
    const methods = platforms.map((platform) => startingForm(setting({ stored: stored(settings), firstSetup, serverDelivers, platform })).method);
    expect(methods).toEqual(expected);
  });

  it("never offers or starts with app on Linux and Windows", () => {
    for (const platform of ["linux", "windows"] as const)
      for (const serverDelivers of [true, false])
        for (const firstSetup of [true, false]) {
          const method = startingForm(setting({ stored: stored({ reader: "kindle", method: "app" }), firstSetup, serverDelivers, platform })).method;
          expect(offeredMethods(serverDelivers, platform)).toContain(method);
          expect(method).not.toBe("app");
        }
  });
});

describe("the starting values", () => {
  it.each([
    ["the defaults", {}, { reader: null, addresses: "", sender: "", host: null, port: null, username: null }],
    ["the lekta list first", { reader: "kindle", method: "lekta", lekta: ["a@kindle.com", "b@kindle.com"], mail }, { reader: "kindle", addresses: "a@kindle.com, b@kindle.com", sender: "ida@posteo.de", host: "posteo.de", port: "587", username: "ida" }],
    ["else the mail's addresses", { reader: "kindle", method: "email", mail }, { reader: "kindle", addresses: "ida@kindle.com", sender: "ida@posteo.de", host: "posteo.de", port: "587", username: "ida" }],
  ] as const)("%s", (_name, settings, expected) => {
    const start = startingForm(setting({ stored: stored(settings as Partial<KindleSettings>) }));
    expect(start).toMatchObject({ ...expected, password: "" });
  });
});

describe("the mail settings being edited", () => {
  it("splits the addresses at commas, semicolons and white space", () => {
    expect(splitAddresses(" a@kindle.com,b@kindle.com;\tc@kindle.com \n, ;")).toEqual(["a@kindle.com", "b@kindle.com", "c@kindle.com"]);
    expect(splitAddresses("a@kindle.com, b@kindle.com; c@kindle.com")).toHaveLength(3);
    expect(splitAddresses("  ")).toEqual([]);
  });

  // [sender, preset provider or none]
  it.each([
    ["ida@gmail.com", "Gmail"],
    ["  IDA@GoogleMail.COM ", "Gmail"],
    ["ida@me.com", "iCloud Mail"],
    ["ida@onet.pl", "Onet Poczta"],
    ["ida@pm.me", "Proton Mail"],
    ["ida@gmail.com@evil.example", "Gmail"],
    ["ida@mail.gmail.com", undefined],
    ["gmail.com", undefined],
    ["ida@posteo.de", undefined],
  ])("the preset for %j is %s", (sender, provider) => {
    expect(presetFor(sender)?.provider).toBe(provider);
  });

  // [form, mail settings being edited, Mail server opens by itself]
  it.each([
    ["a preset fills host and port", form({ sender: " ida@gmail.com ", addresses: "x@kindle.com" }), { kindle: ["x@kindle.com"], from: "ida@gmail.com", host: "smtp.gmail.com", port: 465, username: "ida@gmail.com" }, false],
    ["iCloud's port", form({ sender: "ida@icloud.com" }), { host: "smtp.mail.me.com", port: 587 }, false],
    ["Proton Bridge on this computer", form({ sender: "ida@proton.me" }), { host: "127.0.0.1", port: 1025 }, false],
    ["no preset: empty host, port 465", form({ sender: "ida@posteo.de" }), { host: "", port: 465, username: "ida@posteo.de" }, true],
    ["typed values win, trimmed", form({ sender: "ida@gmail.com", host: " mail.example.org ", port: " 2525 ", username: " ida " }), { host: "mail.example.org", port: 2525, username: "ida" }, false],
    ["an address without a full stop opens nothing yet", form({ sender: "ida@posteo" }), { host: "", port: 465 }, false],
    ["no address yet", form({ sender: "" }), { from: "", host: "", port: 465, username: "" }, false],
  ] as const)("%s", (_name, edited, expected, opens) => {
    expect(editedMail(edited)).toMatchObject(expected);
    expect(mailServerNeeded(edited.sender)).toBe(opens);
  });

  it("forgets the typed host, port and user name for a sender other than the stored one", () => {
    const kept = stored({ reader: "kindle", method: "email", mail });
    const typed = form({ sender: "ida@posteo.de", host: "posteo.de", port: "587", username: "ida" });
    expect(withSender(typed, kept, " ida@posteo.de ")).toMatchObject({ host: "posteo.de", port: "587", username: "ida" });
    const other = withSender(typed, kept, "ida@gmail.com");
    expect(other).toMatchObject({ sender: "ida@gmail.com", host: null, port: null, username: null });
    expect(mailServerFields(other)).toEqual({ host: "smtp.gmail.com", port: "465", username: "ida@gmail.com" });
    expect(withSender(typed, stored(), "ida@posteo.de")).toMatchObject({ host: null, port: null, username: null });
  });

  it("counts the password as saved while the host and user name are the stored ones", () => {
    const kept = stored({ reader: "kindle", method: "email", mail });
    const start = startingForm(setting({ stored: kept }));
    expect(passwordSaved(kept, start)).toBe(true);
    expect(passwordSaved(kept, { ...start, host: "smtp.posteo.de" })).toBe(false);
    expect(passwordSaved(kept, { ...start, host: " posteo.de " })).toBe(true);
    expect(passwordSaved(kept, { ...start, username: "ida2" })).toBe(false);
    expect(passwordSaved(kept, { ...start, username: "ida" })).toBe(true);
    expect(passwordSaved(stored(), start)).toBe(false);
  });
});

describe("what a save stores and says", () => {
  const kept = stored({ reader: "kindle", drive: "KINDLE", method: "lekta", mail, lekta: ["old@kindle.com"] });

  it.each([
    [
      "email replaces the mail settings and keeps the lekta list",
      form({ method: "email", addresses: "a@kindle.com; b@kindle.com c@kindle.com", sender: "ida@gmail.com", password: "pw" }),
      { reader: "kindle", drive: "KINDLE", method: "email", mail: { kindle: ["a@kindle.com", "b@kindle.com", "c@kindle.com"], from: "ida@gmail.com", host: "smtp.gmail.com", port: 465, username: "ida@gmail.com" }, lekta: ["old@kindle.com"] },
    ],
    [
      "lekta replaces the list and keeps the stored mail settings",
      form({ method: "lekta", addresses: "a@kindle.com,b@kindle.com", sender: "changed@gmail.com" }),
      { reader: "kindle", drive: "KINDLE", method: "lekta", mail, lekta: ["a@kindle.com", "b@kindle.com"] },
    ],
    ["another reader forgets the drive", form({ reader: "kobo", method: "app" }), { reader: "kobo", drive: null, method: "app", mail, lekta: ["old@kindle.com"] }],
  ] as const)("%s", (_name, edited, expected) => {
    expect(settingsToSave(kept, edited)).toEqual(expected);
  });

  it("keeps a null mail and an empty list as they were", () => {
    expect(settingsToSave(stored(), form({ reader: "tolino", method: "lekta", addresses: "" }))).toEqual({ reader: "tolino", drive: null, method: "lekta", mail: null, lekta: [] });
    expect(settingsToSave(stored({ reader: "kobo", drive: "KOBOeReader" }), form({ reader: "kobo", method: "app" }))).toMatchObject({ drive: "KOBOeReader", mail: null });
  });

  // [reader, method, action, working, message]
  it.each([
    ["kindle", "email", "Check and save", "Signing in...", "Signed in. Books now go to your Kindle by email."],
    ["kindle", "lekta", "Save", "Saving...", "Saved. Books now go straight to your Kindle."],
    ["kindle", "app", "Save", "Saving...", "Books now open in Amazon's Send to Kindle app."],
    ["kobo", "email", "Save", "Saving...", "Saved. Connect your e-reader by cable when you send a book."],
    ["other", "lekta", "Save", "Saving...", "Saved. Connect your e-reader by cable when you send a book."],
  ] as const)("%s by %s: %s", (reader, method, action, working, message) => {
    expect(submitLabels(form({ reader, method }))).toEqual({ action, working });
    expect(savedMessage(settingsToSave(stored(), form({ reader, method })))).toBe(message);
  });
});

describe("the platform's and language's texts", () => {
  it.each([
    ["linux", "Kept in your system's keyring"],
    ["windows", "Kept in Windows Credential Manager"],
    ["mac", "Kept in the macOS keychain"],
  ] as const)("the password note on %s", (platform, note) => {
    expect(passwordNote(platform)).toBe(note);
  });

  it.each([
    ["de", "amazon.de"],
    ["es", "amazon.es"],
    ["en", "amazon.com"],
    ["pl", "amazon.com"],
    ["pt", "amazon.com"],
  ])("the Amazon site for %s is %s", (language, site) => {
    expect(amazonSiteFor(language)).toBe(site);
  });
});
