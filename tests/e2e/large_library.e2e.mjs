// The window on a library of 20,000 books with covers, made by the benchmarks' builder: the
// grid shows and keeps only the cards near the view in the document, with covers made to the
// cards' size (the details view shows the cover itself); the arrow keys step past
// the drawn cards, the shelf scrolled to its end draws the last book while the focus and selection hold; a search narrows the shelf; opening a book's
// details and coming back keeps the scroll place. Start-up figures (from the program's start
// and from the list_books answer to the painted grid) and the processes' memory are printed,
// not asserted.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFile, readdir } from "node:fs/promises";

import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const maker = process.env.LEKTA_E2E_LARGE_LIBRARY;
const mostCards = 300;

if (!maker) {
  console.log("the large library builder is not built (LEKTA_BUILD_BENCH=OFF)\n0 passed, 0 failed");
  process.exit(0);
}
execFileSync(maker, { env: process.env, stdio: "inherit" });

const helpers = `window.__e2e = {
  cards() { return document.querySelectorAll("article[data-book]").length; },
  most: 0,
  count() { this.most = Math.max(this.most, this.cards()); return this.most; },
  focused() { return Number(document.activeElement?.closest("article")?.dataset.book ?? 0); },
  frame() { return new Promise((resolve) => requestAnimationFrame(() => resolve())); },
  // Presses a key on the focused card and waits until the focus moved (or a few frames passed).
  async press(key) {
    const before = document.activeElement;
    before.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    for (let i = 0; i < 10 && document.activeElement === before; i++) await this.frame();
    this.count();
    return document.activeElement !== before;
  },
  set(css, value) {
    const el = document.querySelector(css);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  },
};`;

/** Resident memory in MB of a process and of its children (the web and network processes). */
async function residentMB(name) {
  const rows = [];
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const status = await readFile(`/proc/${pid}/status`, "utf8");
      const command = status.match(/^Name:\s*(.*)$/m)?.[1] ?? "";
      const rss = Number(status.match(/^VmRSS:\s*(\d+)/m)?.[1] ?? 0);
      if (command.startsWith(name) || command.startsWith("WebKitWebProces")) rows.push(`${command} ${Math.round(rss / 1024)} MB`);
    } catch {
      // gone meanwhile
    }
  }
  return rows.join(", ");
}

const driver = await startDriver();
let s;
let started;
const steps = [
  [
    "the grid shows the first cards and only the cards near the view",
    async () => {
      const marks = await s.run(() => {
        const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
        return { origin: performance.timeOrigin, listed: at("lekta:books-listed"), painted: at("lekta:shelf-painted") };
      });
      console.log(`     from start to the painted grid: ${Math.round(marks.origin + marks.painted - started)} ms`);
      console.log(`     from the list_books answer to the painted grid: ${Math.round(marks.painted - marks.listed)} ms`);
      console.log(`     memory at start: ${await residentMB("lekta")}`);
      const cards = await s.run(() => window.__e2e.count());
      assert.ok(cards > 0 && cards < mostCards, `${cards} cards in the document`);
      // The cards show copies of the 600 x 900 covers made to their size.
      await s.waitFor(() => document.querySelector("article[data-book] img")?.complete, { what: "the first card's cover" });
      const cover = await s.run(() => {
        const img = document.querySelector("article[data-book] img");
        return { src: img.getAttribute("src"), width: img.naturalWidth, height: img.naturalHeight };
      });
      assert.match(cover.src, /\?card=240$/);
      assert.deepEqual([cover.width, cover.height], [240, 360]);
      await s.screenshot("large-library-top");
    },
  ],
  [
    "the arrow keys step past the drawn cards, the shelf scrolled to its end draws the last book, and the focus and selection hold",
    async () => {
      await s.run(() => {
        document.querySelector("article[data-book] .tick").click();
        document.querySelector("article[data-book] .card-open").focus();
      });
      const selected = await s.run(() => document.querySelector(".bulk-bar")?.textContent ?? "");
      assert.ok(selected.includes("1"), `the bulk bar reads ${selected}`);
      const first = await s.run(() => window.__e2e.focused());
      const moved = await s.run(async () => {
        for (let i = 0; i < 30; i++) if (!(await window.__e2e.press("ArrowDown"))) return i;
        return 30;
      });
      assert.equal(moved, 30, "every ArrowDown moved the focus");
      const focus = await s.run(() => {
        const card = document.activeElement.closest("article");
        const shelf = document.querySelector(".shelf").getBoundingClientRect();
        const box = card.getBoundingClientRect();
        return { id: Number(card.dataset.book), inView: box.top >= shelf.top && box.bottom <= shelf.bottom + 1 };
      });
      assert.notEqual(focus.id, first);
      assert.ok(focus.inView, "the focused card is in view");

      // The shelf jumps to its end while a card far above keeps the focus. (Scrolled by the
      // script: the End key's own glide through a million pixels crawls on a loaded machine
      // while the scenario's scripts interrupt it, and it is the web view's, not the page's.)
      await s.run(() => {
        const shelf = document.querySelector(".shelf");
        shelf.scrollTop = shelf.scrollHeight;
      });
      await s.waitFor(() => !!document.querySelector('article[data-book="1"]'), { what: "the last book", timeout: 20000 });
      const end = await s.run(() => {
        const shelf = document.querySelector(".shelf");
        return { gap: shelf.scrollHeight - shelf.scrollTop - shelf.clientHeight, focused: window.__e2e.focused() };
      });
      assert.ok(end.gap < 2, `the shelf is scrolled to its end (${end.gap} px left)`);
      assert.equal(end.focused, focus.id, "the focused card stays in the document");
      assert.equal(await s.run(() => document.querySelector(".bulk-bar")?.textContent ?? ""), selected);
      assert.ok((await s.run(() => window.__e2e.count())) < mostCards);
      await s.screenshot("large-library-end");
      await s.run(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
      console.log(`     memory after scrolling to the end: ${await residentMB("lekta")}`);
    },
  ],
  [
    "a search narrows the shelf",
    async () => {
      const took = await s.run(async () => {
        const start = performance.now();
        window.__e2e.set("input[type=search], .toolbar input", "island 1234");
        await window.__e2e.frame();
        await window.__e2e.frame();
        return performance.now() - start;
      });
      console.log(`     a search keystroke to the painted shelf: ${Math.round(took)} ms`);
      await s.waitFor(() => [...document.querySelectorAll(".card-title")].some((t) => t.textContent === "The silver of the island 1234"), {
        what: "the searched book",
      });
      const cards = await s.run(() => window.__e2e.count() && window.__e2e.cards());
      assert.ok(cards >= 1 && cards < 20, `${cards} cards after the search`);
      await s.run(() => window.__e2e.set("input[type=search], .toolbar input", ""));
      await s.waitFor(() => window.__e2e.cards() > 20, { what: "the whole shelf again" });
    },
  ],
  [
    "opening a book's details and coming back keeps the scroll place",
    async () => {
      const place = await s.run(async () => {
        const shelf = document.querySelector(".shelf");
        shelf.scrollTop = shelf.scrollHeight / 2;
        await window.__e2e.frame();
        await window.__e2e.frame();
        return shelf.scrollTop;
      });
      await s.waitFor(() => [...document.querySelectorAll("article[data-book]")].some((a) => a.getBoundingClientRect().top > 200), {
        what: "cards in the middle of the shelf",
      });
      const id = await s.run(() => {
        const card = [...document.querySelectorAll("article[data-book]")].find((a) => a.getBoundingClientRect().top > 200);
        card.querySelector(".card-open").click();
        return Number(card.dataset.book);
      });
      await s.waitFor(() => document.querySelector(".app.book-open"), { what: "the details view" });
      // The details view shows the cover itself.
      await s.waitFor(() => [...document.querySelectorAll(".left-cover .cover img")].some((img) => img.complete && img.naturalWidth === 600), {
        what: "the whole cover in the details view",
      });
      await s.run(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
      await s.waitFor(() => !document.querySelector(".app.book-open"), { what: "the shelf again" });
      const after = await s.run(() => document.querySelector(".shelf").scrollTop);
      assert.ok(Math.abs(after - place) < 2, `scroll place ${place} became ${after}`);
      assert.ok(await s.run((book) => !!document.querySelector(`article[data-book="${book}"]`), id));
      console.log(`     most cards in the document at once: ${await s.run(() => window.__e2e.count())}`);
    },
  ],
];

await runScenario({
  prefix: "large-library",
  driver,
  open: async () => {
    started = Date.now();
    s = await Session.create(driver, binary);
    await s.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load", timeout: 60000 });
    await s.execute(helpers);
    await s.waitFor(() => document.querySelectorAll("article[data-book]").length > 0, { what: "the first cards", timeout: 120000 });
  },
  session: () => s,
  steps,
});
