// The book details view and the edit details dialog in the real window: a book opened from
// the grid, its title, authors and series with a decimal position changed in the dialog and
// still there after a restart; a copy of the file saved through the save dialog; the settings
// page switched to Polski stays on the settings, and in Polish after a restart.
import assert from "node:assert/strict";
import { mkdtemp, readFile, readdir } from "node:fs/promises";
import path from "node:path";

import { importMadeBook, librarySql } from "./library_tools.mjs";
import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const library = process.env.LEKTA_LIBRARY;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const work = await mkdtemp(path.join(process.env.LEKTA_E2E_WORK, "books-"));
for (const [index, title] of ["Salt Roads", "Lantern Hill"].entries())
  await importMadeBook({ binary, work, name: `book${index}`, title, author: "Ada Brook" });
const sql = librarySql(library);

// Values set on React's controlled fields the way typing sets them; keys pressed on the focus.
const helpers = `window.__e2e = {
  find(css, text) {
    const all = [...document.querySelectorAll(css)];
    const found = text === undefined ? all[0] : all.find((el) => el.textContent.trim() === text || el.getAttribute("aria-label") === text);
    if (!found) throw new Error("no element " + css + " " + (text ?? ""));
    return found;
  },
  click(css, text) { this.find(css, text).click(); },
  set(el, value) {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  },
  labelled(text) {
    const label = [...document.querySelectorAll("dialog label")].find((l) => l.textContent.trim().startsWith(text));
    if (!label) throw new Error("no field " + text);
    return label.control ?? label.querySelector("input, textarea");
  },
  key(el, key) { el.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })); },
};`;

async function open(driver) {
  const session = await Session.create(driver, binary);
  await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await session.execute(helpers);
  await session.waitFor(() => document.querySelectorAll("article[data-book]").length === 2, { what: "the books", timeout: 20000 });
  return session;
}

const openDetails = (s, title) =>
  s.run((title) => {
    const card = [...document.querySelectorAll("article[data-book]")].find((a) => a.querySelector(".card-title").textContent.trim() === title);
    card.querySelector(".card-open").click();
  }, title);

// The window's file dialogs answer what set_dialog_answer last gave them.
const driver = await startDriver({ env: { LEKTA_TEST_COMMANDS: "1" } });
const dialogAnswer = (s, paths) =>
  s.run(async (paths) => {
    const r = await fetch("ipc://localhost/set_dialog_answer", { method: "POST", body: JSON.stringify({ paths }) });
    if (!r.ok) throw new Error("set_dialog_answer: " + r.status + " " + (await r.text()));
  }, paths);
const exports = await mkdtemp(path.join(process.env.LEKTA_E2E_WORK, "exports-"));
let s;
const steps = [
  [
    "details edited in the dialog are there after a restart",
    async () => {
      await openDetails(s, "Salt Roads");
      await s.waitFor(() => !!document.querySelector(".book-details .title-field"), { what: "the details" });
      await sleep(700);
      await s.screenshot("details-open");
      await s.run(() => window.__e2e.click(".book-details button", "Edit"));
      await s.waitFor(() => !!document.querySelector("dialog.edit-details"), { what: "the edit dialog" });
      await s.run(() => {
        const e2e = window.__e2e;
        e2e.set(e2e.labelled("Title"), "Salt Roads Revised");
        const authors = e2e.labelled("Authors");
        e2e.set(authors, "Ben Carrow");
        e2e.key(authors, "Enter");
        e2e.set(e2e.labelled("Series"), "Coast");
      });
      await sleep(200);
      await s.run(() => window.__e2e.set(window.__e2e.labelled("Position"), "2,5"));
      await s.screenshot("details-edit-dialog");
      await s.run(() => window.__e2e.click("dialog.edit-details button", "Save changes"));
      await s.waitFor(() => !document.querySelector("dialog.edit-details"), { what: "the dialog to close" });
      const stored = JSON.parse(sql("SELECT metadata FROM books WHERE metadata LIKE '%Revised%';"));
      assert.equal(stored.title, "Salt Roads Revised");
      assert.deepEqual(stored.authors, ["Ada Brook", "Ben Carrow"]);
      assert.equal(stored.series, "Coast");
      assert.equal(stored.series_index, 2.5);

      await s.close();
      await sleep(1500);
      s = await open(driver);
      await openDetails(s, "Salt Roads Revised");
      await s.waitFor(() => !!document.querySelector(".book-details .title-field"), { what: "the details again" });
      const shown = await s.run(() => ({
        title: document.querySelector(".book-details h1.title-field").textContent.trim(),
        byline: document.querySelector(".book-details .byline").textContent.trim(),
        series: document.querySelector(".book-details .series-line .link").textContent.trim(),
      }));
      assert.deepEqual(shown, { title: "Salt Roads Revised", byline: "Ada Brook, Ben Carrow", series: "Coast, book 2.5" });
      await s.screenshot("details-after-restart");
      await s.run(() => window.__e2e.click(".book-details button", "Close book"));
      await s.waitFor(() => !document.querySelector(".book-details"), { what: "the details to close" });
    },
  ],
  [
    "a copy saved through the save dialog is an EPUB at the chosen place",
    async () => {
      await openDetails(s, "Lantern Hill");
      await s.waitFor(() => !!document.querySelector(".book-details .file-list button"), { what: "the file list" });
      await dialogAnswer(s, [path.join(exports, "copy.epub")]);
      await s.run(() => window.__e2e.click(".book-details .file-list button", "Save a copy of the EPUB"));
      // The scripted save dialog hands back the chosen path with the suggested name after "|".
      let saved = [];
      for (let i = 0; i < 100 && saved.length === 0; i++) {
        await sleep(100);
        saved = (await readdir(exports)).filter((name) => name.startsWith("copy.epub"));
      }
      assert.equal(saved.length, 1, "one copy in the chosen folder");
      const bytes = await readFile(path.join(exports, saved[0]));
      assert.equal(bytes.subarray(0, 2).toString("latin1"), "PK");
      assert.match(bytes.subarray(30, 58).toString("latin1"), /^mimetypeapplication\/epub\+zip/);
      await s.waitFor(() => document.body.innerText.includes("Saved "), { what: "the saved note" });
      await sleep(700);
      await s.screenshot("details-copy-saved");
      await dialogAnswer(s, null);
      await s.run(() => window.__e2e.click(".book-details button", "Close book"));
      await s.waitFor(() => !document.querySelector(".book-details"), { what: "the details to close" });
    },
  ],
  [
    "choosing Polski on the settings page keeps the settings open, also after a restart",
    async () => {
      await s.run(() => window.__e2e.click(".nav-item.settings"));
      await s.waitFor(() => !!document.querySelector(".settings-page select"), { what: "the settings" });
      await s.run(() => window.__e2e.set(document.querySelector(".settings-page select"), "pl"));
      await s.waitFor(() => document.querySelector(".settings-page h1")?.textContent === "Ustawienia", { what: "the settings in Polish" });
      await s.screenshot("settings-polski");
      await s.close();
      await sleep(1500);
      s = await open(driver);
      await s.run(() => window.__e2e.click(".nav-item.settings"));
      await s.waitFor(() => document.querySelector(".settings-page h1")?.textContent === "Ustawienia", { what: "the settings in Polish after a restart" });
      assert.equal(await s.run(() => document.querySelector(".settings-page select").value), "pl");
      await s.screenshot("settings-polski-after-restart");
    },
  ],
];

await runScenario({ prefix: "details", driver, open: async () => (s = await open(driver)), session: () => s, steps });
