// Sync in the real window against the test account server program: a library signed in to a
// server without billing syncs at start, a book that only the account holds shows with its
// cloud badge, "Download to this device" brings its file into the library, and switching sync
// off says that changes stay here.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";

import { startAccountServer, startKeyring } from "./account_server_tools.mjs";
import { scenario } from "./webdriver.mjs";

const work = process.env.LEKTA_E2E_WORK;
const library = process.env.LEKTA_LIBRARY;
const keyring = await startKeyring();
const { server, base } = await startAccountServer(work);
async function call(method, route, body, session) {
  const headers = {};
  if (session) headers["X-Lekta-Session"] = session;
  if (body !== undefined && !(body instanceof Uint8Array)) headers["Content-Type"] = "application/json";
  const response = await fetch(base + route, {
    method,
    headers,
    body: body === undefined ? undefined : body instanceof Uint8Array ? body : JSON.stringify(body),
  });
  const text = await response.text();
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// A server without billing, where a signed-in account syncs; this computer and a phone are
// signed in to one account.
const email = "ida@example.com";
await call("POST", "/_test/settings", { description: { billing: false } });
await call("POST", "/_test/accounts", { email, password: "first secret" });
const laptop = (await call("POST", "/_test/sessions", { email, device: "Laptop" })).session;
const phone = (await call("POST", "/_test/sessions", { email, device: "Phone" })).session;

// The library uses this server and finds its session in the keyring.
const description = await call("GET", "/v1/server");
await writeFile(path.join(library, "server.json"), JSON.stringify({ ...description, url: base }, null, 2));
execFileSync("secret-tool", ["store", "--label=Lekta session", "service", "Lekta: account", "username", base], { input: laptop });

// The phone puts a book into the account: its record and its file.
const title = "The Quiet Orchard";
const source = path.join(work, "orchard.md");
const epub = path.join(work, "orchard.epub");
await writeFile(source, `---\ntitle: ${title}\nauthor: Mara Lind\n---\n\n# One\n\nRows of pear trees.\n`);
execFileSync("pandoc", [source, "-o", epub]);
const bytes = new Uint8Array(await readFile(epub));
const sha = createHash("sha256").update(bytes).digest("hex");
const stamp = Date.now() - 60_000;
await call(
  "POST",
  "/v1/sync",
  {
    account: null,
    library: null,
    since: 0,
    items: [
      {
        kind: "book",
        key: "5d0f6a55-7f7e-4a86-9c1e-0f3e2b1c9a01",
        fields: {
          title: [title, stamp],
          authors: [["Mara Lind"], stamp],
          [`f:${sha}`]: [{ ext: "epub", format: "epub", protection: "none", size: bytes.length }, stamp],
          [`u:${sha}`]: [true, stamp],
        },
      },
    ],
  },
  phone,
);
await call("PUT", `/v1/files/${sha}`, bytes, phone);

// Page helpers: buttons by their text or label, the sync block's lines.
const helpers = `window.__e2e = {
  button(text, within = document) {
    const found = [...within.querySelectorAll("button")].find((b) => b.textContent.trim() === text || b.getAttribute("aria-label") === text);
    if (!found) throw new Error("no button " + text);
    return found;
  },
  card(title) { return [...document.querySelectorAll(".book-card")].find((c) => c.querySelector(".card-title")?.textContent === title) ?? null; },
  syncLine() { return document.querySelector(".sync-settings [role=status]")?.textContent ?? null; },
};`;
const click = (s, text) => s.run((text) => window.__e2e.button(text).click(), text);
const storedBooks = async () => (await readdir(path.join(library, "books"), { recursive: true }).catch(() => [])).filter((name) => name.endsWith(".epub"));

await scenario({ prefix: "sync" }, [
  [
    "the book that only the account holds shows with its cloud badge",
    async (s) => {
      await s.execute(helpers);
      await s.waitFor(() => !!window.__e2e.card("The Quiet Orchard"), { what: "the account's book on the shelf", timeout: 30000 });
      const badge = await s.run(() => {
        const card = window.__e2e.card("The Quiet Orchard");
        return { absent: card.classList.contains("absent"), title: card.querySelector(".cover-control.cloud")?.getAttribute("title") };
      });
      assert.deepEqual(badge, { absent: true, title: "Downloads when you need it" });
      assert.deepEqual(await storedBooks(), []);
      await s.screenshot("sync-account-book");
    },
  ],
  [
    "the account section says the library is up to date",
    async (s) => {
      await click(s, "Settings");
      await s.waitFor(() => /^Up to date, .+\.$/.test(window.__e2e.syncLine() ?? ""), { what: "the up-to-date line", timeout: 30000 });
      assert.equal(await s.run(() => document.querySelector(".sync-settings [role=switch]").checked), true);
      await s.waitFor(() => !!document.querySelector(".sync-keep input"), { what: "the keep-all choice" });
      await s.screenshot("sync-up-to-date");
      await click(s, "Close settings");
    },
  ],
  [
    "Download to this device brings the file into the details and the library folder",
    async (s) => {
      await s.run(() => window.__e2e.card("The Quiet Orchard").querySelector(".card-open").click());
      await s.waitFor(() => !!document.querySelector(".book-details .file-list"), { what: "the details" });
      const line = await s.run(() => document.querySelector(".book-details .file-list li")?.textContent);
      assert.match(line, /^EPUB.*KB, in your Lekta Account$/);
      await s.screenshot("sync-details-in-account");
      await click(s, "Download to this device");
      await s.waitFor(() => !!document.querySelector(".book-details .file-list button[aria-label='Save a copy of the EPUB']"), {
        what: "the downloaded file in the list",
        timeout: 30000,
      });
      assert.equal((await storedBooks()).length, 1);
      const card = await s.run(() => window.__e2e.card("The Quiet Orchard").classList.contains("absent"));
      assert.equal(card, false);
      await s.screenshot("sync-details-downloaded");
      await click(s, "Close book");
    },
  ],
  [
    "switching sync off says that changes stay here",
    async (s) => {
      await click(s, "Settings");
      await s.waitFor(() => !!document.querySelector(".sync-settings [role=switch]"), { what: "the sync block" });
      await s.run(() => document.querySelector(".sync-settings [role=switch]").click());
      await s.waitFor(() => window.__e2e.syncLine() === "Off. Changes on this device stay here.", { what: "the off line", timeout: 30000 });
      assert.equal(await s.run(() => document.querySelector(".sync-settings [role=switch]").checked), false);
      await s.screenshot("sync-off");
    },
  ],
]);

server.kill("SIGTERM");
keyring.kill("SIGTERM");
