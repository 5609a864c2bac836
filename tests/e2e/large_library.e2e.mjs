// The window on a library of 20,000 books with covers, made by the benchmarks' builder: the
// grid shows and keeps only the cards near the view in the document; the keyboard steps down
// to the last book and the selection holds; a search narrows the shelf; opening a book's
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
      await s.screenshot("large-library-top");
    },
  ],
  [
    "the keyboard steps down to the last book and the selection holds",
    async () => {
      await s.run(() => {
        document.querySelector("article[data-book] .tick").click();
        document.querySelector("article[data-book] .card-open").focus();
      });
      const selected = await s.run(() => document.querySelector(".bulk-bar, [role=toolbar]")?.textContent ?? "");
      // In rounds of at most 100 presses, each round one page script.
      const pressAll = async (key) => {
        const round = async (name) => {
          for (let i = 0; i < 100; i++) if (!(await window.__e2e.press(name))) return false;
          return true;
        };
        while (await s.run(round, key));
      };
      const startedAt = Date.now();
      await pressAll("ArrowDown");
      await pressAll("ArrowRight");
      console.log(`     stepping down the whole shelf took ${Math.round((Date.now() - startedAt) / 1000)} s`);
      const last = await s.run(() => window.__e2e.focused());
      const lastShown = await s.run(() => Number([...document.querySelectorAll("article[data-book]")].at(-1).dataset.book));
      assert.equal(last, lastShown, "the focus is on the last card of the shelf");
      const { scrollTop, scrollHeight, clientHeight } = await s.run(() => {
        const shelf = document.querySelector(".shelf");
        return { scrollTop: shelf.scrollTop, scrollHeight: shelf.scrollHeight, clientHeight: shelf.clientHeight };
      });
      assert.ok(scrollTop + clientHeight >= scrollHeight - 400, `scrolled to the end: ${scrollTop} of ${scrollHeight}`);
      assert.equal(await s.run(() => document.querySelector(".bulk-bar, [role=toolbar]")?.textContent ?? ""), selected);
      assert.ok((await s.run(() => window.__e2e.count())) < mostCards);
      await s.screenshot("large-library-end");
      await s.run(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
      console.log(`     memory after scrolling the whole shelf: ${await residentMB("lekta")}`);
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
