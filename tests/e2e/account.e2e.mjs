// The account screens in the real window against the test account server program: choosing
// an own server, creating an account with a password, paying through a stand-in browser while
// the dialog waits for the plan, the devices list, a password change, logging out, logging in
// with a code sent by e-mail, and deleting the account.
import assert from "node:assert/strict";
import { chmod, mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";

import { startAccountServer, startKeyring } from "./account_server_tools.mjs";
import { scenario } from "./webdriver.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const work = process.env.LEKTA_E2E_WORK;
const keyring = await startKeyring();
const { server, base } = await startAccountServer(work);
const control = async (method, route, body) => {
  const response = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
};

// A stand-in browser: xdg-open writes the address it was given, one line per call.
const bin = path.join(work, "bin");
const opened = path.join(work, "opened");
await mkdir(bin, { recursive: true });
await writeFile(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
await chmod(path.join(bin, "xdg-open"), 0o755);
const openedAddresses = async () => (await readFile(opened, "utf8").catch(() => "")).split("\n").filter(Boolean);

const email = "ida@example.com";
const password = "first secret";
const newPassword = "second secret";

// Page helpers: buttons by their text, fields by their label, typed through the driver.
const helpers = `window.__e2e = {
  button(text, within = document) {
    const found = [...within.querySelectorAll("button")].find((b) => b.textContent.trim() === text || b.getAttribute("aria-label") === text);
    if (!found) throw new Error("no button " + text);
    return found;
  },
  has(text) { return document.body.innerText.includes(text); },
  openDialog() { return [...document.querySelectorAll("dialog")].find((d) => d.open) ?? null; },
  box() { return document.querySelector(".account-box"); },
};`;

const type = (s, css, text) => s.typeInto(css, text);
const click = (s, text) => s.run((text) => window.__e2e.button(text).click(), text);
const clickIn = (s, css, text) => s.run((css, text) => window.__e2e.button(text, document.querySelector(css)).click(), css, text);
const waitText = (s, text, timeout = 10000) =>
  s.waitFor(`() => window.__e2e.has(${JSON.stringify(text)})`, { what: JSON.stringify(text), timeout });
const waitNoDialog = (s) => s.waitFor(() => window.__e2e.openDialog() === null, { what: "the dialog to close" });
const devices = (s) => s.run(() => [...document.querySelectorAll(".devices-list .device-name > span")].map((el) => el.textContent));

async function openSettings(s) {
  await s.execute(helpers);
  await click(s, "Settings");
  await s.waitFor(() => !!document.querySelector(".server-choice"), { what: "the account section" });
}

await scenario({ prefix: "account", env: { PATH: `${bin}:${process.env.PATH}` } }, [
  [
    "chooses its own server at a loopback address",
    async (s) => {
      await openSettings(s);
      await click(s, "My own server");
      await type(s, "input[aria-label='Server address']", base);
      await click(s, "Connect");
      await waitText(s, "Connected to Lekta test server.");
      await waitText(s, "Create Lekta Account");
    },
  ],
  [
    "creates an account with a password",
    async (s) => {
      await clickIn(s, ".plan-box", "Create Lekta Account");
      await s.waitFor(() => window.__e2e.openDialog()?.querySelector("h2")?.textContent === "Create an account on Lekta test server", { what: "the create dialog" });
      await type(s, "dialog[open] input[type=email]", email);
      await type(s, "dialog[open] input[type=password]", "short");
      await click(s, "Create account");
      await sleep(300);
      assert.ok(await s.run(() => !!window.__e2e.openDialog()), "a password under the minimum is refused");
      await type(s, "dialog[open] input[type=password]", password);
      await click(s, "Create account");
      await waitNoDialog(s);
      await waitText(s, email);
      assert.equal((await control("GET", `/_test/account?email=${encodeURIComponent(email)}`)).status, 200);
    },
  ],
  [
    "the sidebar's invitation opens the payment step, which opens the checkout by itself",
    async (s) => {
      await clickIn(s, ".account-invitation", "Finish your account");
      await waitText(s, "Waiting for the payment...");
      const addresses = await openedAddresses();
      assert.equal(addresses.length, 1, `opened: ${addresses}`);
      assert.match(addresses[0], /^https:\/\/pay\.invalid\/checkout\//);
    },
  ],
  [
    "the granted plan brings the dialog to the thanks by its own polling",
    async (s) => {
      const until = Math.floor(Date.now() / 1000) + 365 * 86400;
      const granted = await control("POST", "/_test/account", { email, plan: { until, ends: false, late: false }, customer: true });
      assert.equal(granted.status, 200);
      await s.waitFor(() => window.__e2e.openDialog()?.querySelector("h2")?.textContent === "Your Lekta Account is active", {
        what: "the dialog to see the plan",
        timeout: 15000,
      });
      await click(s, "Done");
      await waitNoDialog(s);
      await s.waitFor(() => !document.querySelector(".account-invitation"), { what: "the invitation to go" });
    },
  ],
  [
    "lists a second device and logs it out",
    async (s) => {
      const login = await control("POST", "/v1/login/password", { email, password, device: "Phone" });
      assert.equal(login.status, 200, JSON.stringify(login.body));
      // The box loads the account each time the settings are shown.
      await click(s, "Close settings");
      await click(s, "Settings");
      await s.waitFor(() => document.querySelectorAll(".devices-list li").length === 2, { what: "two devices" });
      assert.ok((await devices(s)).includes("Phone"));
      await waitText(s, "Renews on");
      await s.screenshot("account-signed-in");
      await click(s, "Log out Phone");
      await s.waitFor(() => document.querySelectorAll(".devices-list li").length === 1, { what: "one device" });
    },
  ],
  [
    "changes the password",
    async (s) => {
      await click(s, "Change password...");
      await s.waitFor(() => window.__e2e.openDialog()?.querySelector("h2")?.textContent === "Change password", { what: "the password dialog" });
      const fields = await s.run(() => [...window.__e2e.openDialog().querySelectorAll("input[type=password]")].length);
      assert.equal(fields, 2);
      await type(s, "dialog[open] label:nth-of-type(1) input", password);
      await type(s, "dialog[open] label:nth-of-type(2) input", newPassword);
      await clickIn(s, "dialog[open] footer", "Change password");
      await waitNoDialog(s);
      assert.equal((await control("POST", "/v1/login/password", { email, password: newPassword, device: "Check" })).status, 200);
    },
  ],
  [
    "logs out",
    async (s) => {
      await clickIn(s, ".account-who", "Log out");
      await s.waitFor(() => !document.querySelector(".account-who"), { what: "nobody signed in" });
      await waitText(s, "Create Lekta Account");
    },
  ],
  [
    "logs in with a code sent by e-mail",
    async (s) => {
      await clickIn(s, ".plan-box", "Log in");
      await click(s, "Email me a code instead");
      await s.waitFor(() => window.__e2e.openDialog()?.querySelector("h2")?.textContent === "Log in to Lekta", { what: "the code dialog" });
      await type(s, "dialog[open] input[type=email]", email);
      await click(s, "Continue");
      await s.waitFor(() => !!document.querySelector("dialog[open] .code-field"), { what: "the code step" });
      await s.screenshot("account-code-step");
      const codes = (await control("GET", `/_test/codes?email=${encodeURIComponent(email)}`)).body.codes;
      assert.ok(codes.length > 0);
      await type(s, "dialog[open] .code-field", codes[codes.length - 1]);
      await waitNoDialog(s);
      await waitText(s, email);
      await waitText(s, "Your Lekta Account is active");
    },
  ],
  [
    "deletes the account",
    async (s) => {
      await click(s, "Delete account...");
      await s.waitFor(() => window.__e2e.openDialog()?.querySelector("h2")?.textContent === "Delete your Lekta Account?", { what: "the confirmation" });
      await clickIn(s, "dialog[open] footer", "Delete account");
      await waitNoDialog(s);
      await waitText(s, "Create Lekta Account");
      assert.equal((await control("GET", `/_test/account?email=${encodeURIComponent(email)}`)).status, 400);
    },
  ],
]);

server.kill("SIGTERM");
keyring.kill("SIGTERM");
