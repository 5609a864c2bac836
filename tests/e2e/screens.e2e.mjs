// Every screen as a user sees it, at the window's three sizes and in both appearances, over the
// pandoc fixture books and a series of eleven with long author names: one table of screen x
// window size that checks the layout rules each screen keeps (nothing scrolls sideways, fields
// and pages fit, covers are 2 : 3, the sticky header lines up with the toolbar), one table of
// text contrast on the cloth boards and on paper, and a screenshot of every row.
import { execFileSync } from "node:child_process";
import { mkdtemp, writeFile } from "node:fs/promises";
import path from "node:path";

import { installChecks } from "./screen_checks.mjs";
import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const library = process.env.LEKTA_LIBRARY;
const dispatch = path.join(path.dirname(binary), "lekta-dispatch");
const fixtures = path.join(path.dirname(binary), "..", "fixtures");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// --- the library -----------------------------------------------------------------------
const work = await mkdtemp(path.join(process.env.LEKTA_E2E_WORK, "books-"));
const run = (name, args) =>
  JSON.parse(execFileSync(dispatch, [name, JSON.stringify(args)], { env: process.env, stdio: ["ignore", "pipe", "ignore"], encoding: "utf8" }) || "null");
const portrait = path.join(work, "portrait.jpg");
const wide = path.join(work, "wide.jpg");
execFileSync("/usr/bin/convert", ["-size", "400x600", "gradient:#7c2d12-#fde68a", portrait]);
execFileSync("/usr/bin/convert", ["-size", "640x480", "gradient:#0f3b57-#a7f3d0", wide]);
async function makeBook(name, { title, author, cover, description }) {
  const source = path.join(work, `${name}.md`);
  const epub = path.join(work, `${name}.epub`);
  const front = [`title: "${title}"`, `author: "${author}"`];
  if (cover) front.push(`cover-image: ${cover}`);
  if (description) front.push(`description: "${description}"`);
  await writeFile(source, `---\n${front.join("\n")}\n---\n\n# One\n\nText of ${title}.\n`);
  execFileSync("pandoc", [source, "-o", epub]);
  return run("import_book", { path: epub }).book ?? null;
}
for (const name of ["pandoc-epub3.epub", "pandoc-epub2.epub", "calibre.epub", "meta-dune.epub"]) run("import_book", { path: path.join(fixtures, name) });
const series = "Stone and Ember";
const longAuthor = "Margarethe Annelise von Hohenzollern-Sigmaringen";
const words = ["Kindling", "Hearth", "Ashfall", "Cinder Road", "The Long Smoulder", "Flint", "Bellows", "Slag", "Quench", "Tempering", "The Last Ember"];
for (const [index, word] of words.entries()) {
  await makeBook(`ember${index}`, {
    title: word,
    author: index % 2 ? longAuthor : "Ilse Brandt",
    cover: index % 3 === 0 ? portrait : index % 3 === 1 ? wide : undefined,
    description: index === 3 ? "Five books in, the smith's daughter leaves the valley with a cart of coal and a letter she must not read." : undefined,
  });
}
for (const title of ["A Very Long Title About the Quiet Migrations of Northern Birds in Winter", "Moss", "Harbour Lights"])
  await makeBook(title.replace(/\W/g, ""), { title, author: `${longAuthor} and Piotr Wiśniewski-Kowalczyk` });
const sql = (query) => execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(library, "lekta.db"), query], { encoding: "utf8" }).trim();
const idOf = (title) => Number(sql(`SELECT id FROM books WHERE json_extract(metadata, '$.title') = '${title.replace(/'/g, "''")}';`));
for (const [index, word] of words.entries()) run("set_series", { id: idOf(word), series, position: index + 1 });
run("set_status", { id: idOf("Hearth"), status: "reading" });
run("set_status", { id: idOf("Kindling"), status: "finished" });
run("set_status", { id: idOf("Moss"), status: "want_to_read" });
run("set_rating", { id: idOf("Kindling"), rating: 4 });
run("edit_books", { ids: [idOf("Cinder Road"), idOf("Moss")], edit: { add_tags: ["Smithing", "Valley sagas"] } });

// --- driving the window ------------------------------------------------------------------
const helpers = `window.__e2e = {
  find(css, text) {
    const all = [...document.querySelectorAll(css)];
    const found = text === undefined ? all[0] : all.find((el) => el.textContent.trim() === text || el.getAttribute("aria-label") === text || el.title === text);
    if (!found) throw new Error("no element " + css + " " + (text ?? ""));
    return found;
  },
  click(css, text) { this.find(css, text).click(); },
  set(el, value) {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  },
  frames(n = 2) { return new Promise((resolve) => { const step = () => (n-- <= 0 ? resolve() : requestAnimationFrame(step)); step(); }); },
};`;

async function open(driver) {
  const session = await Session.create(driver, binary);
  await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await prepare(session);
  return session;
}
async function prepare(session) {
  await session.execute(helpers);
  await session.run(installChecks);
  await session.waitFor(() => document.querySelectorAll("article[data-book]").length > 10, { what: "the books", timeout: 20000 });
}

const click = (s, css, text) => s.run((css, text) => window.__e2e.click(css, text), css, text ?? null);
const settled = (s) => s.run(() => window.__e2e.frames(3));
const shelfTo = (s, top) =>
  s.run(async (top) => {
    const shelf = document.querySelector(".shelf, .settings-page");
    shelf.scrollTop = top;
    shelf.dispatchEvent(new Event("scroll"));
    await window.__e2e.frames(3);
  }, top);
const openDetailsOf = async (s, title) => {
  // A card beyond the view is drawn a few frames after a change of the shelf.
  await s.waitFor(`() => [...document.querySelectorAll("article[data-book] .card-title")].some((t) => t.textContent.trim() === ${JSON.stringify(title)})`, { what: "the card of " + title });
  await s.run((title) => {
    const card = [...document.querySelectorAll("article[data-book]")].find((a) => a.querySelector(".card-title").textContent.trim() === title);
    if (!card) throw new Error("no card " + title);
    card.querySelector(".card-open").click();
  }, title);
  await s.waitFor(() => !!document.querySelector(".book-details .title-field"), { what: "the details" });
  await sleep(700);
};
const closeDetails = async (s) => {
  await click(s, ".book-details button", "Close book");
  await s.waitFor(() => !document.querySelector(".book-details"), { what: "the details to close" });
};
const search = (s, text) => s.run((text) => window.__e2e.set(document.querySelector(".toolbar input[type=search]"), text), text);
const tick = (s, count) =>
  s.run((count) => {
    const ticks = [...document.querySelectorAll("article[data-book] .cover-control.tick")].slice(0, count);
    ticks.forEach((t) => t.click());
  }, count);
const waitDialog = (s, css) => s.waitFor(`() => !!document.querySelector(${JSON.stringify(css)})`, { what: css });
const noDialog = (s) => s.waitFor(() => !document.querySelector("dialog[open]"), { what: "the dialog to close" });

// The screens of the table: how to reach each from the shelf at its top, and how to go back.
// `scrolled` screens also hold their sticky header under the toolbar after scrolling.
const screens = [
  {
    name: "grid",
    scrolls: true,
    open: async (s) => click(s, ".layout-group button", "Grid"),
    close: async () => {},
  },
  {
    name: "list",
    scrolls: true,
    open: async (s) => click(s, ".layout-group button", "List"),
    close: async (s) => click(s, ".layout-group button", "Grid"),
  },
  {
    name: "details",
    open: async (s) => {
      await search(s, series);
      await openDetailsOf(s, "Cinder Road");
    },
    close: async (s) => {
      await closeDetails(s);
      await search(s, "");
    },
  },
  {
    name: "edit-details",
    open: async (s) => {
      await search(s, series);
      await openDetailsOf(s, "The Long Smoulder");
      await click(s, ".book-details button", "Edit");
      await waitDialog(s, "dialog.edit-details");
    },
    close: async (s) => {
      await click(s, "dialog.edit-details button", "Close editor");
      await noDialog(s);
      await closeDetails(s);
      await search(s, "");
    },
  },
  {
    name: "tags",
    open: async (s) => {
      await tick(s, 3);
      await click(s, ".bulk-bar button", "Tags");
      await waitDialog(s, "dialog.small-dialog");
    },
    close: async (s) => {
      await click(s, "dialog.small-dialog button", "Cancel");
      await noDialog(s);
    },
  },
  {
    name: "remove",
    open: async (s) => {
      await click(s, ".bulk-bar button", "Remove");
      await waitDialog(s, "dialog.small-dialog");
    },
    close: async (s) => {
      await click(s, "dialog.small-dialog button", "Cancel");
      await noDialog(s);
      await click(s, ".bulk-bar button", "Clear selection");
    },
  },
  {
    name: "collection-editor",
    open: async (s) => {
      await click(s, ".sidebar button", "New collection");
      await waitDialog(s, "dialog[open]");
    },
    close: async (s) => {
      await click(s, "dialog[open] button", "Cancel");
      await noDialog(s);
    },
  },
  {
    // A send with no e-reader chosen yet opens the setup dialog over the details.
    name: "ereader-setup",
    open: async (s) => {
      await search(s, series);
      await openDetailsOf(s, "Cinder Road");
      await click(s, ".book-details button", "Send to e-reader");
      await waitDialog(s, "dialog[open]");
      // The Kindle's e-mail route is the form at its largest.
      await s.run(() => {
        const select = document.querySelector("dialog[open] select");
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "kindle");
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
      await s.waitFor(() => !!document.querySelector('dialog[open] input[value="email"]'), { what: "the Kindle's methods" });
      await click(s, 'dialog[open] input[value="email"]');
      await sleep(300);
    },
    close: async (s) => {
      await click(s, "dialog[open] button", "Cancel");
      await noDialog(s);
      await closeDetails(s);
      await search(s, "");
    },
  },
  {
    name: "settings",
    scrolls: true,
    open: async (s) => {
      await click(s, ".nav-item.settings");
      await s.waitFor(() => !!document.querySelector(".settings-page"), { what: "the settings" });
    },
    close: async (s) => {
      await click(s, ".settings-page button", "Close settings");
      await s.waitFor(() => !document.querySelector(".settings-page"), { what: "the shelf" });
    },
  },
  {
    name: "reader",
    open: async (s) => {
      await search(s, "Salt Marsh");
      await openDetailsOf(s, "The Salt Marsh Letters");
      await click(s, ".book-details button", "Read");
      await s.waitFor(() => !!document.querySelector(".reader-frame")?.contentDocument?.body?.firstElementChild && !!document.querySelector(".reader-folio span"), {
        what: "the reader",
        timeout: 20000,
      });
      await sleep(500);
    },
    close: async (s) => {
      await click(s, ".reader button", "Close the reader");
      await s.waitFor(() => !document.querySelector(".reader"), { what: "the reader to close" });
      await closeDetails(s);
      await search(s, "");
    },
  },
];

const only = process.env.SCREENS_ONLY?.split(",");
const sizes = [
  [1240, 800],
  [1000, 700],
  [820, 520],
];

// Texts on the cloth boards and on paper, with the screen that shows them.
const contrastRows = [
  [
    "grid",
    [".main .view-header h1", ".main .view-header .hero-summary", ".main .view-header .hero-actions button", ".cover-control.status-pill", ".card-title", ".card-authors", ".typeset-title"],
  ],
  ["list", [".book-row .card-title", ".book-row .card-authors", ".book-row .row-series", ".book-row .row-format", ".book-row .status-pill"]],
  [
    "details",
    [
      ".left-page .status-choice button span",
      ".left-page .details-actions button",
      ".left-page .file-list strong",
      ".left-page .file-list span",
      ".book-page .series-line button",
      ".book-page .title-field",
      ".book-page .byline button",
      ".book-page .description-field p",
      ".book-page .tag",
      ".book-page .imprint",
      ".book-page .series-shelf span",
      ".book-details .row-place",
    ],
  ],
  ["tags", [".bulk-bar strong", ".bulk-bar button", "dialog[open] h2", "dialog[open] label"]],
  ["settings", [".settings-page .view-header h1", ".settings-section h2", ".settings-section .hint", ".settings-page kbd", ".settings-page button"]],
];

const driver = await startDriver({ env: { LEKTA_TEST_COMMANDS: "1" } });
let s;

async function reset() {
  await s.refresh();
  await s.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await prepare(s);
}

/** Walks every screen at every size in one appearance; gathers what breaks, with screenshots. */
async function table(appearance) {
  const failures = [];
  for (const [width, height] of sizes) {
    await s.setWindowRect({ width, height });
    await sleep(300);
    const size = `${width}x${height}`;
    for (const screen of screens.filter((sc) => !only || only.includes(sc.name))) {
      const row = `${screen.name} at ${size} (${appearance})`;
      try {
        await screen.open(s);
        await settled(s);
        await s.screenshot(`screens-${screen.name}-${size}-${appearance}`);
        for (const failure of await s.run(() => window.__screens.layout())) failures.push(`${row}: ${failure}`);
        if (screen.scrolls) {
          await shelfTo(s, 700);
          await s.screenshot(`screens-${screen.name}-${size}-${appearance}-scrolled`);
          for (const failure of await s.run(() => window.__screens.stuck())) failures.push(`${row}: ${failure}`);
          if (screen.name === "settings") {
            await shelfTo(s, 0);
          } else {
            // Back at the top, by scrolling or because a search left only a few books, the
            // toolbar no longer shows the title.
            await search(s, "Moss");
            await settled(s);
            const title = await s.run(() => document.querySelector(".toolbar-title").textContent);
            if (title !== "") failures.push(`${row}: the toolbar title "${title}" stays over a shelf that is back at its top`);
            await search(s, "");
            await shelfTo(s, 700);
            await shelfTo(s, 0);
            const again = await s.run(() => document.querySelector(".toolbar-title").textContent);
            if (again !== "") failures.push(`${row}: the toolbar title "${again}" stays after scrolling back to the top`);
          }
        }
        await screen.close(s);
      } catch (error) {
        failures.push(`${row}: ${error.message}`);
        await s.screenshot(`screens-${screen.name}-${size}-${appearance}-failed`).catch(() => {});
        await reset();
      }
    }
  }
  await s.setWindowRect({ width: 1240, height: 800 });
  if (failures.length) throw new Error(failures.join("\n"));
}

/** The contrast rows in one appearance, at the middle size. */
async function contrast(appearance) {
  const failures = [];
  await s.setWindowRect({ width: 1000, height: 700 });
  for (const [name, selectors] of contrastRows) {
    const screen = screens.find((sc) => sc.name === name);
    if (name === "tags") await screens.find((sc) => sc.name === "tags").open(s);
    else await screen.open(s);
    await settled(s);
    for (const selector of selectors) {
      const { measured, failures: low } = await s.run((selector) => window.__screens.contrast(selector), selector);
      if (measured === 0) failures.push(`${name} (${appearance}): nothing shows ${selector}`);
      failures.push(...low.map((text) => `${name} (${appearance}): ${text}`));
    }
    if (name === "tags") {
      await screen.close(s);
      await click(s, ".bulk-bar button", "Clear selection");
    } else await screen.close(s);
  }
  await s.setWindowRect({ width: 1240, height: 800 });
  if (failures.length) throw new Error(failures.join("\n"));
}

const steps = [
  ["light: every screen keeps its layout at every window size", () => table("light")],
  ["light: texts on cloth and paper are readable", () => contrast("light")],
  [
    "dark: every screen keeps its layout at every window size",
    async () => {
      await s.setTheme("dark");
      await table("dark");
    },
  ],
  ["dark: texts on cloth and paper are readable", () => contrast("dark")],
];

await runScenario({ prefix: "screens", driver, open: async () => (s = await open(driver)), session: () => s, steps });
