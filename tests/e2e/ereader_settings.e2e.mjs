// The settings page's "E-reader" section in the real window: each way of sending to a Kindle
// shows its panel (the sender address from the test account server, the mail fields filled from
// a provider's preset), the cable steps of another reader, a refused mail password in "Set up
// your e-reader", a Kobo saved and found again after a restart with the send buttons named
// after it, and the mail route saved against the test mail server with a real login, the
// password kept in gnome-keyring and not in kindle.json. The whole run is in a network
// namespace of its own (see CMakeLists.txt), so no mail leaves the machine.
import assert from "node:assert/strict";
import { mkdtemp, readFile } from "node:fs/promises";
import path from "node:path";

import { signInWindow, startCirclePeers } from "./circle_peers.mjs";
import { importMadeBook } from "./library_tools.mjs";
import { mailKeyringUser, mailLogin, startMailServer, storedMailPassword } from "./mail_server_tools.mjs";
import { installChecks } from "./screen_checks.mjs";
import { selectBooks, sendPageHelpers } from "./send_helpers.mjs";
import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const library = process.env.LEKTA_LIBRARY;
const work = process.env.LEKTA_E2E_WORK;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The window signed in to the test account server, which gives the sender address to approve.
const peers = await startCirclePeers(work);
signInWindow(binary, peers.base, await peers.signUp("ida@example.org"));
const mail = await startMailServer(work);
await importMadeBook({ binary, work: await mkdtemp(path.join(work, "books-")), name: "salt", title: "Salt Roads", author: "Ada Brook" });

const settingsFile = path.join(library, "kindle.json");
const appPasswordText =
  "The mail server did not accept the user name or password. Gmail, iCloud and Yahoo need an app password, not your normal one. " +
  "(permanent error (535): 5.7.8 Authentication credentials invalid)";

// Added to the shared helpers: values set on React's controlled fields the way typing sets
// them; fields found by their label in the settings section or in the open dialog.
const helpers = `Object.assign(window.__e2e, {
  section() { return document.getElementById("e-reader"); },
  set(el, value) {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  },
  field(text, scope = this.section()) {
    const label = [...scope.querySelectorAll("label")].find((l) => l.textContent.trim().startsWith(text));
    if (!label) throw new Error("no field " + text);
    return label.control ?? label.querySelector("input, select");
  },
  // Marks the field for the driver to type into.
  mark(text, scope) {
    document.querySelectorAll("[data-e2e-typing]").forEach((el) => el.removeAttribute("data-e2e-typing"));
    this.field(text, scope === "dialog" ? this.dialog() : this.section()).setAttribute("data-e2e-typing", "");
  },
  method(name, scope = this.section()) {
    const option = [...scope.querySelectorAll(".method-option")].find((o) => o.querySelector("strong").textContent === name);
    if (!option) throw new Error("no method " + name);
    option.querySelector("input").click();
  },
  toLibrary() { [...document.querySelectorAll(".sidebar .nav-item")].find((b) => ["All books", "My books"].includes(b.title)).click(); },
  show() {
    this.section().scrollIntoView({ block: "start" });
    document.querySelector(".settings-page").scrollBy(0, -70);
  },
});`;

/** Types into the field with that label, in the settings section or in the open dialog, through the driver. */
async function typeField(s, label, text, scope = "section") {
  await s.run((label, scope) => window.__e2e.mark(label, scope), label, scope);
  await s.typeInto("[data-e2e-typing]", text);
}

/** The mail route to the test mail server, typed into the form: no preset, so "Mail server" is open. */
async function typeMailRoute(s, password, scope = "section") {
  await typeField(s, "Kindle email address", "ida@kindle.com", scope);
  await typeField(s, "Your email address", "ida@example.org", scope);
  await typeField(s, "Password", password, scope);
  await typeField(s, "Server", mailLogin.host, scope);
  await typeField(s, "User name", mailLogin.user, scope);
}

/** The send buttons' labels: in the bar of selected books and on the book's details. */
async function sendLabels(s) {
  await s.run(() => window.__e2e.toLibrary());
  await s.waitFor(() => !!window.__e2e.card("Salt Roads"), { what: "the book", timeout: 20000 });
  await selectBooks(s, ["Salt Roads"]);
  const bar = await s.run(() => document.querySelector(".bulk-bar button[aria-label^='Send to']").getAttribute("aria-label"));
  await s.run(() => window.__e2e.card("Salt Roads").querySelector(".cover-control.tick").click());
  await s.run(() => window.__e2e.card("Salt Roads").querySelector(".card-open").click());
  await s.waitFor(() => !!document.querySelector(".book-details"), { what: "the details" });
  const details = await s.run(() => [...document.querySelectorAll(".book-details button")].map((b) => b.textContent.trim()).find((t) => t.startsWith("Send to")));
  await closeDetails(s);
  return { bar, details };
}

/** Closes the book's details and waits until the view is gone (it animates while closing). */
async function closeDetails(s) {
  await s.run(() => window.__e2e.button("Close book").click());
  await s.waitFor(() => !document.querySelector(".book-details"), { what: "the details to close" });
}

async function openSettings(s) {
  await s.run(() => document.querySelector(".nav-item.settings").click());
  await s.waitFor(() => !!document.querySelector("#e-reader select"), { what: "the e-reader form", timeout: 20000 });
}

async function open(driver) {
  const session = await Session.create(driver, binary);
  await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await session.execute(sendPageHelpers);
  await session.execute(helpers);
  await session.run(installChecks);
  await openSettings(session);
  return session;
}

const driver = await startDriver();
let s;
const steps = [
  [
    "a Kindle offers the account server and e-mail on Linux, each with its panel",
    async () => {
      await s.run(() => window.__e2e.set(window.__e2e.field("Your e-reader"), "kindle"));
      const methods = await s.run(() => [...window.__e2e.section().querySelectorAll(".method-option strong")].map((o) => o.textContent));
      assert.deepEqual(methods, ["Lekta", "Your email"]);
      await s.run(() => window.__e2e.method("Lekta"));
      await s.waitFor(() => !!window.__e2e.section().querySelector(".delivery-steps"), { what: "the server panel" });
      const sender = await s.waitFor(() => window.__e2e.section().querySelector(".sender-box code")?.textContent, { what: "the sender address" });
      assert.equal(sender, "books@lekta-test.invalid");
      await s.run(() => window.__e2e.show());
      await sleep(800);
      await s.screenshot("ereader-settings-server-panel");

      await s.run(() => window.__e2e.method("Your email"));
      await s.run(() => window.__e2e.set(window.__e2e.field("Your email address"), "ida@gmail.com"));
      const server = await s.run(() => [window.__e2e.field("Server").value, window.__e2e.field("Port").value, document.querySelector("details.mail-server").open]);
      assert.deepEqual(server, ["smtp.gmail.com", "465", false]);
      assert.equal(await s.run(() => window.__e2e.section().querySelector("button[type=submit]").textContent), "Check and save");
      await s.run(() => window.__e2e.set(window.__e2e.field("Your email address"), "ida@posteo.de"));
      await s.run(() => window.__e2e.show());
      await sleep(500);
      await s.screenshot("ereader-settings-mail-fields");
    },
  ],
  [
    "another reader shows the cable steps",
    async () => {
      await s.run(() => window.__e2e.set(window.__e2e.field("Your e-reader"), "tolino"));
      const text = await s.run(() => window.__e2e.section().textContent);
      assert.ok(text.includes("Connect it to this computer with its USB cable"));
      assert.ok(text.includes("Newer tolino readers may not show up as a drive."));
      assert.equal(await s.run(() => window.__e2e.section().querySelector("button[type=submit]").textContent), "Save");
      await s.run(() => window.__e2e.show());
      await sleep(500);
      await s.screenshot("ereader-settings-cable-steps");
    },
  ],
  [
    "a refused mail password shows its text inside the set-up dialog, which stays open, and nothing is stored",
    async () => {
      // Nothing is stored yet: the send buttons say so, and a send asks for the e-reader first.
      assert.deepEqual(await sendLabels(s), { bar: "Send to e-reader", details: "Send to e-reader" });
      await s.run(() => window.__e2e.card("Salt Roads").querySelector(".card-open").click());
      await s.waitFor(() => !!document.querySelector(".book-details"), { what: "the details" });
      await s.run(() => window.__e2e.button("Send to e-reader", document.querySelector(".book-details")).click());
      await s.waitFor(() => window.__e2e.dialog()?.querySelector("h2")?.textContent === "Set up your e-reader", { what: "the set-up dialog", timeout: 20000 });
      await s.run(() => window.__e2e.set(window.__e2e.field("Your e-reader", window.__e2e.dialog()), "kindle"));
      assert.ok(await s.run(() => window.__e2e.dialog().textContent.includes("How should your books get to your Kindle? You can change this later in the settings.")));
      await s.run(() => window.__e2e.method("Your email", window.__e2e.dialog()));
      await typeMailRoute(s, "my normal password", "dialog");
      await s.run(() => window.__e2e.button("Check and save", window.__e2e.dialog()).click());
      const shown = await s.waitFor(() => window.__e2e.dialog()?.querySelector(".dialog-error")?.textContent, { what: "the refusal", timeout: 20000 });
      assert.equal(shown, appPasswordText);
      assert.equal(await s.run(() => window.__e2e.dialog()?.querySelector("h2")?.textContent), "Set up your e-reader", "the dialog stays open");
      assert.equal(await s.run(() => window.__e2e.error()), null, "the refusal is shown in the dialog only");
      assert.deepEqual(
        (await mail.events("auth")).map(({ user, success, tls }) => ({ user, success, tls })),
        [{ user: mailLogin.user, success: false, tls: true }],
      );
      await assert.rejects(readFile(settingsFile), { code: "ENOENT" }, "no settings written");
      assert.equal(storedMailPassword(), "", "no password kept");
      await s.run(() => window.__e2e.dialog().querySelector(".dialog-foot").scrollIntoView({ block: "end" }));
      await sleep(500);
      assert.deepEqual(await s.run(() => window.__screens.layout()), []);
      await s.screenshot("ereader-settings-refused-password");
      await s.run(() => window.__e2e.button("Cancel", window.__e2e.dialog()).click());
      await s.waitFor(() => !window.__e2e.dialog(), { what: "the dialog to close" });
      await closeDetails(s);
    },
  ],
  [
    "a Kobo saved in the section names the send buttons, and is there again after a restart",
    async () => {
      await openSettings(s);
      await s.run(() => window.__e2e.set(window.__e2e.field("Your e-reader"), "kobo"));
      await s.run(() => window.__e2e.section().querySelector("button[type=submit]").click());
      await s.waitFor(() => window.__e2e.status() === "Saved. Connect your e-reader by cable when you send a book.", { what: "the saved message", timeout: 20000 });
      assert.deepEqual(JSON.parse(await readFile(settingsFile, "utf8")), { reader: "kobo", drive: null, method: "lekta", mail: null, lekta: [] });
      assert.deepEqual(await sendLabels(s), { bar: "Send to Kobo", details: "Send to Kobo" });

      await s.close();
      s = await open(driver);
      assert.equal(await s.run(() => window.__e2e.field("Your e-reader").value), "kobo");
      assert.ok(await s.run(() => window.__e2e.section().textContent.includes("Then tap Connect on the Kobo.")));
      assert.deepEqual(await sendLabels(s), { bar: "Send to Kobo", details: "Send to Kobo" });
    },
  ],
  [
    "the mail route is saved after a real login, its password kept in the keyring and not in the settings file",
    async () => {
      await openSettings(s);
      await s.run(() => window.__e2e.set(window.__e2e.field("Your e-reader"), "kindle"));
      await s.run(() => window.__e2e.method("Your email"));
      await typeMailRoute(s, mailLogin.password);
      assert.equal(await s.run(() => window.__e2e.field("Port").value), String(mailLogin.port), "the port of a provider without a preset");
      await s.run(() => window.__e2e.button("Check and save", window.__e2e.section()).click());
      await s.waitFor(() => window.__e2e.status() === "Signed in. Books now go to your Kindle by email.", { what: "the signed-in message", timeout: 20000 });
      assert.equal(await s.run(() => window.__e2e.error()), null);

      assert.equal(storedMailPassword(mailKeyringUser), mailLogin.password);
      const stored = await readFile(settingsFile, "utf8");
      assert.deepEqual(JSON.parse(stored), {
        reader: "kindle",
        drive: null,
        method: "email",
        mail: { kindle: ["ida@kindle.com"], from: "ida@example.org", host: mailLogin.host, port: mailLogin.port, username: mailLogin.user },
        lekta: [],
      });
      assert.ok(!stored.includes(mailLogin.password), "no password in kindle.json");
      const logins = (await mail.events("auth")).map(({ user, success, tls }) => ({ user, success, tls }));
      assert.deepEqual(logins.at(-1), { user: mailLogin.user, success: true, tls: true });
      assert.deepEqual(await mail.events("message"), [], "the test login sends no mail");
      // The section keeps what it saved: the password field empty, no longer required.
      const password = await s.run(() => {
        const field = window.__e2e.field("Password");
        return { value: field.value, placeholder: field.placeholder, required: field.required };
      });
      assert.deepEqual(password, { value: "", placeholder: "Saved", required: false });
      await s.run(() => window.__e2e.show());
      await sleep(500);
      assert.deepEqual(await s.run(() => window.__screens.layout()), []);
      await s.screenshot("ereader-settings-mail-saved");
      assert.deepEqual(await sendLabels(s), { bar: "Send to Kindle", details: "Send to Kindle" });
    },
  ],
];

await runScenario({ prefix: "ereader-settings", driver, open: async () => (s = await open(driver)), session: () => s, steps });

mail.stop();
peers.stop();
