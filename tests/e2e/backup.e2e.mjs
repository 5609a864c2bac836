// Backing up and restoring in the real window: a library imported from the fixture books is
// backed up from the settings through the scripted save dialog; the window starts again on an
// empty library, a file that is no backup is refused, and the backup restored from the empty
// library's "Restore a backup..." brings back the books with their covers and collection.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdir, rm } from "node:fs/promises";
import path from "node:path";

import { librarySql } from "./library_tools.mjs";
import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const library = process.env.LEKTA_LIBRARY;
const work = process.env.LEKTA_E2E_WORK;
const fixtures = path.join(path.dirname(binary), "..", "fixtures");
const dispatch = path.join(path.dirname(binary), "lekta-dispatch");
const sql = librarySql(library);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const run = (name, args) =>
  JSON.parse(execFileSync(dispatch, [name, JSON.stringify(args)], { env: process.env, stdio: ["ignore", "pipe", "ignore"], encoding: "utf8" }) || "null");

// Two EPUBs with covers and a PDF without one; two of them in a collection, one starred.
for (const name of ["pandoc-epub3.epub", "meta-dune.epub", "book.pdf"]) run("import_book", { path: path.join(fixtures, name) });
const titles = sql("SELECT json_extract(metadata, '$.title') FROM books ORDER BY id;").split("\n");
assert.equal(titles.length, 3, `three fixture books imported: ${titles}`);
const ids = sql("SELECT id FROM books ORDER BY id;").split("\n").map(Number);
run("save_collection", { id: null, details: { name: "Night table", book_ids: [ids[0], ids[1]] } });
run("set_starred", { id: ids[1], starred: true });
const coversBefore = Number(sql("SELECT count(*) FROM books WHERE cover_path IS NOT NULL;"));
assert.equal(coversBefore, 2, "the two EPUBs have covers");

const helpers = `window.__e2e = {
  button(text) {
    const found = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
    if (!found) throw new Error("no button " + text);
    return found;
  },
  status() { return document.querySelector(".message-toast .toast-text")?.textContent ?? ""; },
  error() { return document.querySelector(".error-toast .toast-text")?.textContent ?? null; },
  titles() { return [...document.querySelectorAll("article[data-book] .card-title")].map((el) => el.textContent.trim()).sort(); },
};`;

async function open(driver, what, ready) {
  const session = await Session.create(driver, binary);
  await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await session.execute(helpers);
  await session.waitFor(ready, { what, timeout: 20000 });
  return session;
}

const dialogAnswer = (s, paths) =>
  s.run(async (paths) => {
    const r = await fetch("ipc://localhost/set_dialog_answer", { method: "POST", body: JSON.stringify({ paths }) });
    if (!r.ok) throw new Error("set_dialog_answer: " + r.status + " " + (await r.text()));
  }, paths);

const today = new Date();
const two = (n) => String(n).padStart(2, "0");
const proposed = `Lekta ${today.getFullYear()}-${two(today.getMonth() + 1)}-${two(today.getDate())}.zip`;
const driver = await startDriver({ env: { LEKTA_TEST_COMMANDS: "1" } });
let s;
let archive;
const steps = [
  [
    "the library is backed up from the settings into the file chosen in the save dialog",
    async () => {
      await s.run(() => document.querySelector(".nav-item.settings").click());
      await s.waitFor(() => !!document.querySelector(".backup-state"), { what: "the Backup section" });
      assert.equal(await s.run(() => document.querySelector(".backup-state").textContent), "Not backed up yet on this computer.");
      // The scripted save dialog answers the chosen path with the proposed name after "|".
      await dialogAnswer(s, [path.join(work, "backup")]);
      await s.run(() => window.__e2e.button("Back up...").click());
      await s.waitFor(() => /^Backed up 3 books, .+\.$/.test(window.__e2e.status()), { what: "the backup's report", timeout: 60000 });
      assert.equal(await s.run(() => window.__e2e.error()), null);
      const line = await s.run(() => document.querySelector(".backup-state").textContent);
      const date = new Intl.DateTimeFormat("en", { dateStyle: "long" }).format(today);
      assert.equal(line, `Last backup: ${date}`);
      assert.equal(await s.run(() => window.__e2e.button("Back up...").disabled), false);

      const written = (await readdir(work)).filter((name) => name.startsWith("backup|"));
      assert.deepEqual(written, [`backup|${proposed}`], "one archive under the proposed name");
      archive = path.join(work, written[0]);
      await s.run(() => document.querySelector(".backup-state").scrollIntoView({ block: "center" }));
      await sleep(500);
      await s.screenshot("backup-section");
    },
  ],
  [
    "an empty library refuses a file that is no backup",
    async () => {
      await s.close();
      await sleep(1000);
      for (const entry of await readdir(library)) await rm(path.join(library, entry), { recursive: true, force: true });
      s = await open(driver, "the empty library", () => document.body.innerText.includes("Add your first books"));
      await dialogAnswer(s, [path.join(fixtures, "pandoc-epub3.epub")]);
      await s.run(() => window.__e2e.button("Restore a backup...").click());
      await s.waitFor(() => window.__e2e.error() === "This is not a backup made by Lekta", { what: "the refusal", timeout: 20000 });
      await s.waitFor(() => !window.__e2e.button("Restore a backup...").disabled, { what: "the job to end" });
      assert.equal(await s.run(() => document.querySelectorAll("article[data-book]").length), 0);
      await sleep(500);
      await s.screenshot("backup-not-a-backup");
      await s.run(() => window.__e2e.button("Dismiss error").click());
    },
  ],
  [
    "the backup restored from the empty library brings back the books, covers, collection and star",
    async () => {
      await dialogAnswer(s, [archive]);
      await s.run(() => window.__e2e.button("Restore a backup...").click());
      await s.waitFor(() => window.__e2e.status() === "3 books restored.", { what: "the restore's report", timeout: 60000 });
      assert.equal(await s.run(() => window.__e2e.error()), null);
      await s.waitFor(() => window.__e2e.titles().length === 3, { what: "three books in the grid" });
      assert.deepEqual(await s.run(() => window.__e2e.titles()), [...titles].sort());
      await s.waitFor(
        () => [...document.querySelectorAll("article[data-book] .cover img")].filter((img) => img.complete && img.naturalWidth > 0).length === 2,
        { what: "two loaded covers" },
      );
      const collection = await s.run(() => {
        const item = [...document.querySelectorAll(".nav-item")].find((b) => b.querySelector(".nav-label")?.textContent === "Night table");
        return item ? item.textContent : null;
      });
      assert.match(collection ?? "", /Night table\s*2/);
      assert.equal(Number(sql("SELECT count(*) FROM books WHERE cover_path IS NOT NULL;")), 2);
      assert.equal(sql("SELECT json_extract(metadata, '$.title') FROM books WHERE starred = 1;"), titles[1]);
      await sleep(500);
      await s.screenshot("backup-restored-library");
    },
  ],
];

await runScenario({
  prefix: "backup",
  driver,
  open: async () => (s = await open(driver, "the books", () => document.querySelectorAll("article[data-book]").length === 3)),
  session: () => s,
  steps,
});
