// More of the library in the real window: the sidebar filtered by series and by collection,
// books added through "Add books" with a scripted file dialog, and a book dropped on the
// window from another program.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtemp, writeFile } from "node:fs/promises";
import path from "node:path";

import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const library = process.env.LEKTA_LIBRARY;
const dispatch = path.join(path.dirname(binary), "lekta-dispatch");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const work = await mkdtemp(path.join(process.env.LEKTA_E2E_WORK, "books-"));
const makeEpub = async (name, title) => {
  const source = path.join(work, `${name}.md`);
  const epub = path.join(work, `${name}.epub`);
  await writeFile(source, `---\ntitle: ${title}\nauthor: Ida Marsh\n---\n\n# One\n\nText of ${title}.\n`);
  execFileSync("pandoc", [source, "-o", epub]);
  return epub;
};
const run = (name, args) =>
  JSON.parse(execFileSync(dispatch, [name, JSON.stringify(args)], { env: process.env, stdio: ["ignore", "pipe", "ignore"], encoding: "utf8" }) || "null");
const sql = (query) =>
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(library, "lekta.db"), query], { encoding: "utf8" }).trim();

// Three books before the start: two of them a series, two of them a collection.
const shelved = ["Tide One", "Tide Two", "Moss Garden"];
for (const [index, title] of shelved.entries()) run("import_book", { path: await makeEpub(`shelved${index}`, title) });
const idOf = (title) => Number(sql(`SELECT id FROM books WHERE json_extract(metadata, '$.title') = '${title}';`));
run("set_series", { id: idOf("Tide One"), series: "Tides", position: 1 });
run("set_series", { id: idOf("Tide Two"), series: "Tides", position: 2 });
run("save_collection", { id: null, details: { name: "Bedside", book_ids: [idOf("Tide Two"), idOf("Moss Garden")] } });
const added = [await makeEpub("added0", "Added Dawn"), await makeEpub("added1", "Added Dusk")];
const dropped = await makeEpub("dropped", "Dropped Leaf");

const helpers = `window.__e2e = {
  titles() { return [...document.querySelectorAll("article[data-book] .card-title")].map((el) => el.textContent.trim()).sort(); },
  navItem(name) {
    const found = [...document.querySelectorAll(".nav-item")].find((b) => b.querySelector(".nav-label")?.textContent === name);
    if (!found) throw new Error("no sidebar item " + name);
    return found;
  },
};`;

async function open(driver) {
  const session = await Session.create(driver, binary);
  await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await session.execute(helpers);
  await session.waitFor(() => document.querySelectorAll("article[data-book]").length > 0, { what: "the books", timeout: 20000 });
  return session;
}

const titles = (s) => s.run(() => window.__e2e.titles());
const waitTitles = async (s, expected, what) => {
  try {
    await s.waitFor(`() => window.__e2e.titles().join("|") === ${JSON.stringify(expected.join("|"))}`, { what });
  } catch (error) {
    throw new Error(`${error.message}; shown: ${JSON.stringify(await titles(s))}`);
  }
};
const showAll = (s) => s.run(() => window.__e2e.navItem("All books").click());

// The window's file dialogs answer what set_dialog_answer last gave them.
const driver = await startDriver({ env: { LEKTA_TEST_COMMANDS: "1" } });
const dialogAnswer = (s, paths) =>
  s.run(async (paths) => {
    const r = await fetch("ipc://localhost/set_dialog_answer", { method: "POST", body: JSON.stringify({ paths }) });
    if (!r.ok) throw new Error("set_dialog_answer: " + r.status + " " + (await r.text()));
  }, paths);

let s;
const steps = [
  [
    "the sidebar filters by series and by collection",
    async () => {
      await s.run(() => {
        const toggle = [...document.querySelectorAll(".nav-group-toggle")].find((b) => b.textContent.includes("Series"));
        if (toggle.getAttribute("aria-expanded") !== "true") toggle.click();
      });
      await s.waitFor(() => [...document.querySelectorAll(".nav-group .nav-label")].some((l) => l.textContent === "Tides"), { what: "the series group" });
      await s.run(() => window.__e2e.navItem("Tides").click());
      await waitTitles(s, ["Tide One", "Tide Two"], "the series");
      await s.screenshot("library-more-series");
      await s.run(() => window.__e2e.navItem("Bedside").click());
      await waitTitles(s, ["Moss Garden", "Tide Two"], "the collection");
      await s.screenshot("library-more-collection");
      await showAll(s);
      await waitTitles(s, [...shelved].sort(), "all books");
    },
  ],
  [
    "Add books imports the files chosen in the dialog",
    async () => {
      await dialogAnswer(s, added);
      await s.run(() => document.querySelector("button.add-books").click());
      await waitTitles(s, [...shelved, "Added Dawn", "Added Dusk"].sort(), "the added books");
      await dialogAnswer(s, null);
      assert.equal(sql("SELECT count(*) FROM books;"), "5");
      await s.screenshot("library-more-added");
    },
  ],
  [
    "a book dropped on the window from another program is imported",
    async () => {
      const rect = await s.windowRect();
      const source = { x: rect.x + rect.width + 40, y: rect.y + 100 };
      const child = spawn(process.env.LEKTA_E2E_DRAG_SOURCE, [`${source.x}`, `${source.y}`, `file://${encodeURI(dropped)}`], {
        stdio: ["ignore", "pipe", "inherit"],
      });
      try {
        await new Promise((resolve, reject) => {
          child.stdout.on("data", (d) => String(d).includes("ready") && resolve());
          child.once("exit", () => reject(new Error("the drag source ended")));
        });
        const from = [source.x + 100, source.y + 100];
        const inside = [rect.x + 600, rect.y + 400];
        const to = ([x, y]) => ["mousemove", `${x}`, `${y}`, "sleep", "0.3"];
        execFileSync("xdotool", [
          ...to(from), "mousedown", "1", "sleep", "0.3",
          ...to([from[0] - 10, from[1] + 5]), ...to([from[0] - 30, from[1] + 10]),
          ...to([inside[0] + 40, inside[1]]), ...to(inside),
          "mouseup", "1", "sleep", "0.5",
        ]);
        await waitTitles(s, [...shelved, "Added Dawn", "Added Dusk", "Dropped Leaf"].sort(), "the dropped book");
        assert.equal(sql("SELECT count(*) FROM books;"), "6");
        await s.screenshot("library-more-dropped");
      } finally {
        child.kill();
      }
    },
  ],
];

await runScenario({ prefix: "library-more", driver, open: async () => (s = await open(driver)), session: () => s, steps });
