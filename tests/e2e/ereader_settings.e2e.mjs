// The settings page's "E-reader" section in the real window: each way of sending to a Kindle
// shows its panel (the mail fields filled from a provider's preset), and the cable steps of
// another reader.
import assert from "node:assert/strict";

import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Values set on React's controlled fields the way typing sets them.
const helpers = `window.__e2e = {
  section() { return document.getElementById("e-reader"); },
  set(el, value) {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  },
  field(text) {
    const label = [...this.section().querySelectorAll("label")].find((l) => l.textContent.trim().startsWith(text));
    if (!label) throw new Error("no field " + text);
    return label.control ?? label.querySelector("input, select");
  },
  method(name) {
    const option = [...this.section().querySelectorAll(".method-option")].find((o) => o.querySelector("strong").textContent === name);
    if (!option) throw new Error("no method " + name);
    option.querySelector("input").click();
  },
  show() {
    this.section().scrollIntoView({ block: "start" });
    document.querySelector(".settings-page").scrollBy(0, -70);
  },
};`;

async function open(driver) {
  const session = await Session.create(driver, binary);
  await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await session.execute(helpers);
  await session.run(() => document.querySelector(".nav-item.settings").click());
  await session.waitFor(() => !!document.querySelector("#e-reader select"), { what: "the e-reader form", timeout: 20000 });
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
];

await runScenario({ prefix: "ereader-settings", driver, open: async () => (s = await open(driver)), session: () => s, steps });
