// A circle's shelf in the real window against the test account server program: the second
// account of a family shares a book (its record pushed with /v1/sync, its EPUB put with
// /v1/files, its share made through the circle's route); the window's user borrows it, reads it
// in the reader with each place kept on the server, closes it (its download goes), and gives it back.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";

import { signInWindow, startCirclePeers } from "./circle_peers.mjs";
import { installChecks } from "./screen_checks.mjs";
import { scenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const server = await startCirclePeers(process.env.LEKTA_E2E_WORK);
const ask = server.ask;
const ida = "ida@example.com";
const ben = "ben@example.com";
const idaSession = await server.signUp(ida);
const benSession = await server.signUp(ben);
const year = Math.floor(Date.now() / 1000) + 365 * 86400;
await ask("POST", "/_test/account", { email: ida, plan: { until: year, ends: false, late: false }, customer: true });

// Ben's family with Ida in it.
await ask("POST", "/v1/circles", { kind: "family", name: "The Lunds" }, benSession);
const circle = (await ask("GET", "/v1/circles", undefined, benSession)).body.circles[0].id;
await ask("POST", `/v1/circles/${circle}/invites`, { email: ida, language: "en" }, benSession);
const invitation = (await ask("GET", "/v1/circles", undefined, idaSession)).body.invitations[0].id;
assert.equal((await ask("POST", `/v1/invitations/${invitation}/accept`, {}, idaSession)).status, 200);

// Ben's book: its file, then its record, then the share.
const epub = await readFile(path.join(path.dirname(binary), "..", "fixtures", "pandoc-epub3.epub"));
const sha = createHash("sha256").update(epub).digest("hex");
const put = await fetch(`${server.base}/v1/files/${sha}`, { method: "PUT", headers: { "X-Lekta-Session": benSession }, body: epub });
assert.equal(put.status, 200, await put.text());
const joined = (await ask("POST", "/v1/sync", { account: null, items: [], library: null, since: 0 }, benSession)).body;
const title = "The Night Garden";
const fields = {
  title: [title, 1],
  authors: [["Ben Lund"], 1],
  [`f:${sha}`]: [{ ext: "epub", format: "epub", protection: "none", size: epub.length }, 1],
};
const pushed = await ask("POST", "/v1/sync", { account: joined.account, items: [{ kind: "book", key: "u-garden", fields }], library: joined.library, since: joined.cursor }, benSession);
assert.equal(pushed.status, 200, JSON.stringify(pushed.body));
assert.equal((await ask("POST", `/v1/circles/${circle}/shares`, { books: ["u-garden"], share: true }, benSession)).status, 200);

signInWindow(binary, server.base, idaSession);

const helpers = `window.__e2e = {
  card() { return [...document.querySelectorAll(".shelf-card")].find((c) => c.getAttribute("aria-label") === ${JSON.stringify(title)}) ?? null; },
  button(text, within = document) {
    const found = [...within.querySelectorAll("button")].find((b) => b.textContent.trim() === text || b.getAttribute("aria-label") === text);
    if (!found) throw new Error("no button " + text);
    return found;
  },
  notice() { return document.querySelector(".circle-notice")?.textContent ?? null; },
  error() { return document.querySelector(".error-toast .toast-text")?.textContent ?? null; },
};`;
const clickIn = (s, within, text) => s.run((within, text) => window.__e2e.button(text, within === "card" ? window.__e2e.card() : document).click(), within, text);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const borrowedFiles = async () => readdir(path.join(process.env.LEKTA_LIBRARY, "borrowed")).catch(() => []);
const loans = async () => (await ask("GET", "/v1/loans", undefined, idaSession)).body;

await scenario({ prefix: "shelf" }, [
  [
    "the family's shelf shows the second account's book",
    async (s) => {
      await s.execute(helpers);
      await s.waitFor(() => [...document.querySelectorAll(".nav-item")].some((item) => item.textContent === "The Lunds"), { what: "the family in the sidebar", timeout: 20000 });
      await clickIn(s, "page", "The Lunds");
      await s.waitFor(() => !!window.__e2e.card(), { what: "the shared book", timeout: 15000 });
      const shown = await s.run(() => ({
        owners: window.__e2e.card().querySelector(".shelf-owners").textContent,
        actions: [...window.__e2e.card().querySelectorAll(".shelf-card-actions button")].map((b) => b.textContent),
        heading: document.querySelector(".circle-shelf-head h1").textContent,
      }));
      assert.deepEqual(shown, { owners: "ben's", actions: ["Borrow"], heading: "The Lunds" });
      await sleep(500);
      await s.screenshot("shelf-family");
    },
  ],
  [
    "the shelf keeps its layout in a small window and in the dark",
    async (s) => {
      await s.run(installChecks);
      for (const [width, height, theme] of [[820, 520, "light"], [820, 520, "dark"], [1240, 800, "dark"]]) {
        await s.setWindowRect({ width, height });
        await s.setTheme(theme);
        await sleep(400);
        await s.screenshot(`shelf-family-${width}x${height}-${theme}`);
        assert.deepEqual(await s.run(() => window.__screens.layout()), [], `${width}x${height} ${theme}`);
        const low = await s.run(() => [".circle-shelf-head h1", ".shelf-card .shelf-owners"].flatMap((css) => window.__screens.contrast(css).failures));
        assert.deepEqual(low, [], `${width}x${height} ${theme}`);
        // The share dialog over a library with no book of its own yet.
        await clickIn(s, "page", "Choose books to share");
        await s.waitFor(() => !!document.querySelector("dialog[open]"), { what: "the share dialog" });
        await sleep(300);
        await s.screenshot(`shelf-share-${width}x${height}-${theme}`);
        assert.deepEqual(await s.run(() => window.__screens.layout()), [], `share dialog ${width}x${height} ${theme}`);
        await clickIn(s, "page", "Cancel");
        await s.waitFor(() => !document.querySelector("dialog[open]"), { what: "the share dialog to close" });
      }
      await s.setTheme("light");
      await s.setWindowRect({ width: 1240, height: 800 });
    },
  ],
  [
    "borrows the book for three weeks",
    async (s) => {
      await clickIn(s, "card", "Borrow");
      await s.waitFor(() => window.__e2e.notice() !== null, { what: "the notice" });
      assert.equal(await s.run(() => window.__e2e.notice()), `${title} is yours for 3 weeks.`);
      await s.waitFor(() => window.__e2e.card().classList.contains("yours"), { what: "the borrowed look" });
      assert.equal((await loans()).borrowed.length, 1);
      await sleep(500);
      await s.screenshot("shelf-borrowed");
    },
  ],
  [
    "reads the borrowed book; a page turn keeps the place on the server",
    async (s) => {
      await clickIn(s, "card", "Read");
      await s.waitFor(() => !!document.querySelector(".reader-frame")?.contentDocument?.body && !!document.querySelector(".reader-folio span"), {
        what: "the borrowed book in the reader",
        timeout: 20000,
      });
      const [loan] = (await loans()).borrowed;
      assert.deepEqual(await borrowedFiles(), [`${loan.id}.epub`]);
      await sleep(500);
      await s.screenshot("shelf-borrowed-reader");
      await s.run(() => document.querySelector(".reader-next").click());
      const end = Date.now() + 10000;
      let place = null;
      while (!place && Date.now() < end) {
        place = (await loans()).borrowed[0].place;
        if (!place) await sleep(200);
      }
      assert.ok(place && typeof place.chapter === "string" && typeof place.offset === "number", `the place on the server: ${JSON.stringify(place)}`);
    },
  ],
  [
    "closing the reader removes the download",
    async (s) => {
      await s.run(() => window.__e2e.button("Close the reader").click());
      await s.waitFor(() => !document.querySelector(".reader"), { what: "the reader to close" });
      const end = Date.now() + 5000;
      while ((await borrowedFiles()).length > 0 && Date.now() < end) await sleep(100);
      assert.deepEqual(await borrowedFiles(), []);
      assert.equal(await s.run(() => window.__e2e.error()), null);
    },
  ],
  [
    "gives the book back",
    async (s) => {
      await clickIn(s, "card", "Give back");
      await s.waitFor(() => window.__e2e.notice() === "Given back. Thank you!", { what: "the thanks" });
      await s.waitFor(() => window.__e2e.card().querySelector(".shelf-card-actions button")?.textContent === "Borrow", { what: "the book to be free again" });
      assert.deepEqual((await loans()).borrowed, []);
    },
  ],
]);

server.stop();
