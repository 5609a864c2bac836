// The library in the real window: books imported with lekta-dispatch before the program
// starts, shown in grid and list layouts, searched, filtered from the sidebar, marked
// (star, status, rating) across a restart, tagged in bulk, removed with Undo and listed
// among the removed books.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, writeFile } from "node:fs/promises";
import path from "node:path";

import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const library = process.env.LEKTA_LIBRARY;
const dispatch = path.join(path.dirname(binary), "lekta-dispatch");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Three small books with their own authors and tags, made by pandoc and imported.
const books = [
  { title: "Harbour Lights", author: "Mira Holt", tags: ["Sea", "Night"] },
  { title: "The Quiet Orchard", author: "Jonas Pell", tags: ["Garden"] },
  { title: "Harbour Winter", author: "Mira Holt", tags: ["Sea"] },
];
const work = await mkdtemp(path.join(process.env.LEKTA_E2E_WORK, "books-"));
for (const [index, book] of books.entries()) {
  const source = path.join(work, `book${index}.md`);
  const epub = path.join(work, `book${index}.epub`);
  const subjects = book.tags.map((tag) => `  - ${tag}`).join("\n");
  await writeFile(source, `---\ntitle: ${book.title}\nauthor: ${book.author}\nsubject:\n${subjects}\n---\n\n# One\n\nText of ${book.title}.\n`);
  execFileSync("pandoc", [source, "-o", epub]);
  execFileSync(dispatch, ["import_book", JSON.stringify({ path: epub })], { env: process.env, stdio: ["ignore", "pipe", "ignore"] });
}

const sql = (query) =>
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(library, "lekta.db"), query], { encoding: "utf8" }).trim();

// Page helpers, installed into each new page: clicks by selector and text, and values set
// on React's controlled fields the way typing sets them.
const helpers = `window.__e2e = {
  find(css, text) {
    const all = [...document.querySelectorAll(css)];
    const named = (el) => [el.textContent.trim(), el.getAttribute("aria-label"), el.querySelector(".nav-label")?.textContent];
    const found = text === undefined ? all[0] : all.find((el) => named(el).includes(text));
    if (!found) throw new Error("no element " + css + " " + (text ?? ""));
    return found;
  },
  click(css, text) { this.find(css, text).click(); },
  set(css, value) {
    const el = this.find(css);
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  },
  titles() { return [...document.querySelectorAll("article[data-book] .card-title")].map((el) => el.textContent.trim()).sort(); },
};`;

async function open(driver) {
  const session = await Session.create(driver, binary);
  await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await session.execute(helpers);
  await session.waitFor(() => document.querySelectorAll("article[data-book]").length > 0, { what: "the books", timeout: 20000 }).catch(async (error) => {
    await session.screenshot("library-failed-start");
    throw new Error(`${error.message}; the page shows: ${await session.run(() => document.body.innerText.slice(0, 400))}`);
  });
  return session;
}

// Runs `fn` in the page and waits until `check` (run in the page) holds.
async function act(s, fn, check, what, ...args) {
  await s.run(fn, ...args);
  await s.waitFor(check, { what });
}

const titles = (s) => s.run(() => window.__e2e.titles());
const all = books.map((b) => b.title).sort();

const driver = await startDriver();
let s;
const steps = [
  [
    "the imported books show in the grid and in the list",
    async () => {
      assert.deepEqual(await titles(s), all);
      assert.equal(await s.run(() => !!document.querySelector(".book-grid")), true);
      await s.screenshot("library-grid");
      await act(s, () => window.__e2e.click(".layout-group button", "List"), () => !!document.querySelector(".book-list article.book-row"), "the list");
      assert.deepEqual(await titles(s), all);
      await s.screenshot("library-list");
      await act(s, () => window.__e2e.click(".layout-group button", "Grid"), () => !!document.querySelector(".book-grid"), "the grid");
    },
  ],
  [
    "search narrows the books and clearing it brings them back",
    async () => {
      await act(s, () => window.__e2e.set(".search-field input", "orchard"), () => window.__e2e.titles().length === 1, "one match");
      assert.deepEqual(await titles(s), ["The Quiet Orchard"]);
      await s.screenshot("library-search");
      await act(s, () => window.__e2e.set(".search-field input", ""), () => window.__e2e.titles().length === 3, "all books");
    },
  ],
  [
    "the sidebar filters by author and by tag",
    async () => {
      const filter = async (group, name) => {
        await s.run(
          (group, name) => {
            const toggle = [...document.querySelectorAll(".nav-group-toggle")].find((b) => b.textContent.includes(group));
            if (toggle.getAttribute("aria-expanded") !== "true") toggle.click();
          },
          group,
          name,
        );
        await s.waitFor(() => document.querySelectorAll(".nav-group .nav-item").length > 0, { what: "the group" });
        await s.run((name) => [...document.querySelectorAll(".nav-group .nav-item")].find((b) => b.querySelector(".nav-label").textContent === name).click(), name);
        await sleep(300);
        return titles(s);
      };
      assert.deepEqual(await filter("Authors", "Mira Holt"), ["Harbour Lights", "Harbour Winter"]);
      await s.screenshot("library-author");
      assert.deepEqual(await filter("Tags", "Garden"), ["The Quiet Orchard"]);
      await act(s, () => window.__e2e.click(".nav-item", "All books"), () => window.__e2e.titles().length === 3, "all books");
    },
  ],
  [
    "star, status and rating persist across a restart",
    async () => {
      const id = await s.run(() => {
        const card = [...document.querySelectorAll("article[data-book]")].find((a) => a.querySelector(".card-title").textContent.trim() === "Harbour Lights");
        card.querySelector(".cover-control.star").click();
        return Number(card.dataset.book);
      });
      await s.waitFor(() => !!document.querySelector("article[data-book] .cover-control.star.on"), { what: "the star" });
      await s.run((id) => window.__e2e.set(`article[data-book="${id}"] select.status-pill`, "reading"), id);
      await s.run(
        (id) => fetch("ipc://localhost/set_rating", { method: "POST", body: JSON.stringify({ id, rating: 4 }) }).then((a) => a.ok),
        id,
      );
      await sleep(500);
      await s.close();
      await sleep(1500);
      s = await open(driver);
      await act(s, () => window.__e2e.click(".layout-group button", "List"), () => !!document.querySelector(".book-list"), "the list");
      const marks = await s.run((id) => {
        const card = document.querySelector(`article[data-book="${id}"]`);
        return {
          starred: card.querySelector(".cover-control.star").classList.contains("on"),
          status: card.querySelector("select.status-pill").value,
          rating: card.querySelector(".row-rating").textContent,
        };
      }, id);
      assert.deepEqual(marks, { starred: true, status: "reading", rating: "★ 4" });
      // A window just started may not have painted yet.
      await s.run(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await sleep(1000);
      await s.screenshot("library-marked");
      await act(s, () => window.__e2e.click(".layout-group button", "Grid"), () => !!document.querySelector(".book-grid"), "the grid");
    },
  ],
  [
    "a bulk tag edit tags every selected book",
    async () => {
      await s.run(() => {
        for (const card of document.querySelectorAll("article[data-book]")) {
          if (card.querySelector(".card-title").textContent.trim().startsWith("Harbour")) card.querySelector(".tick").click();
        }
      });
      await s.waitFor(() => !!document.querySelector(".bulk-bar"), { what: "the bulk bar" });
      await s.screenshot("library-selected");
      await act(s, () => window.__e2e.click(".bulk-bar button", "Tags"), () => !!document.querySelector("dialog input[type=text]"), "the tags dialog");
      await s.run(() => window.__e2e.set("dialog input[type=text]", "Favourites"));
      await s.run(() => window.__e2e.click("dialog button", "Save tags"));
      await s.waitFor(() => !document.querySelector("dialog input[type=text]"), { what: "the dialog to close" });
      await s.waitFor(
        () => fetch("ipc://localhost/facets", { method: "POST", body: "{}" }).then((a) => a.json()).then((f) => JSON.stringify(f).includes("Favourites")),
        { what: "the new tag" },
      );
      const tagged = sql(`SELECT json_extract(metadata, '$.title') FROM books WHERE metadata LIKE '%Favourites%' ORDER BY 1;`);
      assert.equal(tagged, "Harbour Lights\nHarbour Winter");
    },
  ],
  [
    "removing books offers Undo, and the removed books are listed",
    async () => {
      await s.waitFor(() => !!document.querySelector(".bulk-bar"), { what: "the selection kept" });
      await act(s, () => window.__e2e.click(".bulk-bar button", "Remove"), () => [...document.querySelectorAll("dialog button")].some((b) => b.textContent === "Remove from library only"), "the remove dialog");
      await s.screenshot("library-remove-dialog");
      await act(s, () => window.__e2e.click("dialog button", "Remove from library only"), () => window.__e2e.titles().length === 1, "the books gone");
      await s.waitFor(() => [...document.querySelectorAll(".toasts button")].some((b) => b.textContent === "Undo"), { what: "Undo" });
      await s.screenshot("library-removed-undo");
      await act(s, () => window.__e2e.click(".toasts button", "Undo"), () => window.__e2e.titles().length === 3, "the books back");
      assert.equal(sql("SELECT count(*) FROM books;"), "3");

      // Removed again, and left removed: the settings list them.
      await s.run(() => {
        const card = [...document.querySelectorAll("article[data-book]")].find((a) => a.querySelector(".card-title").textContent.trim() === "The Quiet Orchard");
        card.querySelector(".tick").click();
      });
      await act(s, () => window.__e2e.click(".bulk-bar button", "Remove"), () => !!document.querySelector("dialog"), "the remove dialog");
      await act(s, () => window.__e2e.click("dialog button", "Remove from library only"), () => window.__e2e.titles().length === 2, "the book gone");
      await act(s, () => window.__e2e.click(".nav-item.settings"), () => !!document.querySelector(".settings-page"), "the settings");
      await s.waitFor(() => document.querySelector(".settings-page").textContent.includes("The Quiet Orchard"), { what: "the removed book listed" });
      await s.screenshot("library-removed-list");
    },
  ],
];

await runScenario({ prefix: "library", driver, open: async () => (s = await open(driver)), session: () => s, steps });
