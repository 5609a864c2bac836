// Metadata and cover lookup in the real window, against a stand-in calibre bridge that answers
// with canned matches and a PNG cover: the second match chosen, its fields and cover used and
// saved, and the new title and cover in the grid, also after a restart. Then, with calibre-debug
// gone, the lookup button is disabled and its hint and the settings say why.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import zlib from "node:zlib";

import { importMadeBook, librarySql } from "./library_tools.mjs";
import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const library = process.env.LEKTA_LIBRARY;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const work = await mkdtemp(path.join(process.env.LEKTA_E2E_WORK, "lookup-"));

// A small PNG of one colour.
function png(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (kind, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(kind, "latin1"), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]);
}

// The stand-in bridge and a calibre-debug for it to be handed.
const plugins = path.join(work, "plugins");
const bridge = path.join(plugins, "calibre-bridge");
await mkdir(bridge, { recursive: true });
await writeFile(
  path.join(bridge, "lekta-plugin.toml"),
  'id = "calibre-bridge"\nname = "Stand-in bridge"\nversion = "1"\nruntime = "subprocess"\nentry = "run"\ncapabilities = ["metadata-read", "cover-fetch"]\n',
);
const candidates = [
  { source: "Google", title: "Harbour Lights", authors: ["Ada Brook"], publisher: "Tidewater Press", published: "1998-04-02", identifiers: { isbn: "9780000000017" }, languages: ["eng"], tags: ["Sea"] },
  {
    source: "Open Library",
    title: "Harbour Lights: A Novel",
    authors: ["Ada Brook"],
    publisher: "Northway Books",
    published: "2001-09-14",
    series: "Coastline",
    series_index: 2,
    identifiers: { isbn: "0000000019", openlibrary: "OL1M" },
    languages: ["eng"],
    tags: ["Fiction", "Sea"],
    comments_html: "<p>A lighthouse keeper's daughter <b>waits</b> for a ship that never comes.</p><p>Second paragraph.</p>",
  },
  { source: "Amazon", title: "Harbor Lights", authors: [], identifiers: {} },
];
await writeFile(path.join(bridge, "identify.json"), JSON.stringify({ ok: true, data: { candidates } }));
const cover = { source: "Open Library", format: "png", width: 120, height: 180, data_base64: png(120, 180, [40, 90, 140]).toString("base64") };
await writeFile(path.join(bridge, "cover.json"), JSON.stringify({ ok: true, data: { cover } }));
await writeFile(
  path.join(bridge, "run"),
  '#!/bin/sh\nrequest=$(cat)\ncase "$request" in\n  *\'"hook":"metadata.identify"\'*) sleep 1; cat identify.json ;;\n  *) cat cover.json ;;\nesac\n',
);
await chmod(path.join(bridge, "run"), 0o755);
const calibreDebug = path.join(work, "calibre-debug");
await writeFile(calibreDebug, "#!/bin/sh\n");

await importMadeBook({ binary, work, name: "book", title: "Harbour", author: "Ada Brook" });
const sql = librarySql(library);

const helpers = `window.__e2e = {
  find(css, text) {
    const all = [...document.querySelectorAll(css)];
    const found = text === undefined ? all[0] : all.find((el) => el.textContent.trim() === text || el.getAttribute("aria-label") === text);
    if (!found) throw new Error("no element " + css + " " + (text ?? ""));
    return found;
  },
  click(css, text) { this.find(css, text).click(); },
};`;

async function open(driver) {
  const session = await Session.create(driver, binary);
  await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await session.execute(helpers);
  await session.waitFor(() => document.querySelectorAll("article[data-book]").length === 1, { what: "the book", timeout: 20000 });
  return session;
}

async function openEditDialog(s) {
  await s.run(() => document.querySelector("article[data-book] .card-open").click());
  await s.waitFor(() => !!document.querySelector(".book-details .title-field"), { what: "the details" });
  await s.run(() => window.__e2e.click(".book-details button", "Edit"));
  await s.waitFor(() => !!document.querySelector("dialog.edit-details"), { what: "the edit dialog" });
}

const cardFacts = (s) =>
  s.run(() => {
    const card = document.querySelector("article[data-book]");
    return { title: card.querySelector(".card-title").textContent.trim(), cover: card.querySelector(".cover img")?.getAttribute("src") ?? null };
  });

const driver = await startDriver({ env: { LEKTA_PLUGINS_DIR: plugins, LEKTA_CALIBRE_DEBUG: calibreDebug } });
let s;
const steps = [
  [
    "the second match's fields and cover are used, saved, and still there after a restart",
    async () => {
      await openEditDialog(s);
      await s.waitFor(() => !document.querySelector("dialog.edit-details .edit-details-side button:disabled"), { what: "the lookup to be available" });
      await s.run(() => window.__e2e.click("dialog.edit-details button", "Find metadata & cover"));
      await s.waitFor(() => !!document.querySelector(".metadata-lookup [role=status]"), { what: "the search" });
      await s.screenshot("lookup-searching");
      await s.waitFor(() => document.querySelectorAll("input[name=lookup-match]").length === 3, { what: "the matches" });
      await s.run(() => document.querySelectorAll("input[name=lookup-match]")[1].click());
      await s.waitFor(() => document.querySelector(".lookup-cover img")?.alt === "Cover found for Harbour Lights: A Novel", { what: "the second match's cover" });
      await sleep(500);
      await s.screenshot("lookup-matches");
      const offered = await s.run(() => ({
        useCover: document.querySelector(".lookup-cover input[type=checkbox]").checked,
        rows: [...document.querySelectorAll(".lookup-compare tbody tr")].map((tr) => [tr.querySelector("th").textContent, tr.querySelector("input").checked]),
      }));
      assert.equal(offered.useCover, true, "a book without a cover takes the found one");
      assert.deepEqual(offered.rows, [
        ["Title", false],
        ["Authors", false],
        ["Series", true],
        ["Publisher", true],
        // pandoc gave the book a date and a language already
        ["Published", false],
        ["Language", false],
        ["Tags", true],
        ["Description", true],
        ["Identifiers", true],
      ]);
      await s.run(() => window.__e2e.click(".lookup-compare input", "Use title"));
      await s.run(() => window.__e2e.click(".metadata-lookup button", "Use selected"));
      await s.waitFor(() => !document.querySelector(".metadata-lookup") && !!document.querySelector("dialog.edit-details img.new-cover"), { what: "the form with the new cover" });
      await sleep(300);
      await s.screenshot("lookup-applied");
      await s.run(() => window.__e2e.click("dialog.edit-details button", "Save changes"));
      await s.waitFor(() => !document.querySelector("dialog.edit-details"), { what: "the dialog to close" });

      const stored = JSON.parse(sql("SELECT metadata FROM books;"));
      assert.equal(stored.title, "Harbour Lights: A Novel");
      assert.equal(stored.series, "Coastline");
      assert.equal(stored.series_index, 2);
      assert.equal(stored.publisher, "Northway Books");
      assert.notEqual(stored.published, "2001-09-14", "a field that was filled and not chosen stays");
      assert.deepEqual(stored.tags, ["Fiction", "Sea"]);
      assert.ok(stored.identifiers.includes("isbn:0000000019") && stored.identifiers.includes("openlibrary:OL1M"), stored.identifiers.join());
      assert.match(stored.description, /^A lighthouse keeper's daughter waits for a ship that never comes\./);
      assert.notEqual(sql("SELECT cover_path FROM books;"), "");

      await s.run(() => window.__e2e.click(".book-details button", "Close book"));
      await s.waitFor(() => !document.querySelector(".book-details"), { what: "the details to close" });
      await s.waitFor(() => !!document.querySelector("article[data-book] .cover img"), { what: "the new cover in the grid" });
      assert.equal((await cardFacts(s)).title, "Harbour Lights: A Novel");
      await s.screenshot("lookup-grid");

      await s.close();
      await sleep(1500);
      s = await open(driver);
      await s.waitFor(() => !!document.querySelector("article[data-book] .cover img"), { what: "the cover after a restart" });
      assert.equal((await cardFacts(s)).title, "Harbour Lights: A Novel");
    },
  ],
  [
    "without calibre-debug the lookup is disabled and the hint and settings say why",
    async () => {
      await rm(calibreDebug);
      await s.close();
      await sleep(1500);
      s = await open(driver);
      await openEditDialog(s);
      const reason = "Install Calibre (calibre-ebook.com) to look up metadata and covers.";
      await s.waitFor(() => document.querySelector("dialog.edit-details .edit-details-side .hint")?.textContent === "Install Calibre (calibre-ebook.com) to look up metadata and covers.", { what: "the hint" });
      assert.equal(await s.run(() => window.__e2e.find("dialog.edit-details button", "Find metadata & cover").disabled), true);
      await s.screenshot("lookup-unavailable");
      await s.run(() => window.__e2e.click("dialog.edit-details button", "Cancel"));
      await s.run(() => window.__e2e.click(".book-details button", "Close book"));
      await s.run(() => window.__e2e.click(".nav-item.settings"));
      await s.waitFor(() => !!document.querySelector(".settings-page"), { what: "the settings" });
      const line = await s.run(() =>
        [...document.querySelectorAll(".settings-section")].find((section) => section.querySelector("h2")?.textContent === "Calibre").querySelector("p").textContent,
      );
      assert.equal(line, reason);
      await s.screenshot("lookup-settings-unavailable");
    },
  ],
];

await runScenario({ prefix: "lookup", driver, open: async () => (s = await open(driver)), session: () => s, steps });
