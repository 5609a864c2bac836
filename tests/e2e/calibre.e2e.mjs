// Importing a calibre library in the real window: "Import a Calibre library..." in the
// settings, the folder chosen through the scripted folder dialog, the progress in the status
// message, the summary, and the books with their covers in the grid.
import assert from "node:assert/strict";
import { cp } from "node:fs/promises";
import path from "node:path";

import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const fixtures = path.join(path.dirname(binary), "..", "fixtures");
// A copy, so that the scenario can show the calibre library is only read.
const calibre = path.join(process.env.LEKTA_E2E_WORK, "Calibre Library");
await cp(path.join(fixtures, "calibre", "main"), calibre, { recursive: true });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every text the status message shows, from now on, in the order shown.
const recordStatus = `window.__statusSeen = [];
  new MutationObserver(() => {
    const text = document.querySelector(".message-toast .toast-text")?.textContent ?? "";
    const seen = window.__statusSeen;
    if (text && seen[seen.length - 1] !== text) seen.push(text);
  }).observe(document.body, { subtree: true, childList: true, characterData: true });`;

async function open(driver) {
  const session = await Session.create(driver, binary);
  await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await session.waitFor(() => document.body.innerText.includes("Add your first books"), { what: "the empty library" });
  return session;
}

const driver = await startDriver({ env: { LEKTA_TEST_COMMANDS: "1" } });
let s;
const steps = [
  [
    "a calibre library chosen in the settings is imported with its progress, summary and covers",
    async () => {
      await s.run(async (folder) => {
        const r = await fetch("ipc://localhost/set_dialog_answer", { method: "POST", body: JSON.stringify({ paths: [folder] }) });
        if (!r.ok) throw new Error("set_dialog_answer: " + r.status + " " + (await r.text()));
      }, calibre);
      await s.run(() => document.querySelector(".nav-item.settings").click());
      await s.waitFor(() => !!document.querySelector(".settings-page"), { what: "the settings" });
      await s.execute(recordStatus);
      await s.run(() =>
        [...document.querySelectorAll(".settings-page button")].find((b) => b.textContent.includes("Import a Calibre library")).click(),
      );
      const summary = "Calibre: 5 books found, 3 added to your library, 6 files processed, 1 books without files.";
      // The page functions travel as source text, so the summary is written out in this one.
      await s.waitFor(
        () =>
          document.querySelector(".message-toast .toast-text")?.textContent ===
          "Calibre: 5 books found, 3 added to your library, 6 files processed, 1 books without files.",
        { what: "the summary", timeout: 60000 },
      );
      await sleep(500);
      await s.screenshot("calibre-summary");
      const seen = await s.run(() => window.__statusSeen);
      assert.equal(seen[0], "Reading your Calibre library...");
      assert.ok(seen.some((text) => /^Importing from Calibre: [1-5] of 5 books\.\.\.$/.test(text)), JSON.stringify(seen));
      assert.equal(seen[seen.length - 1], summary);
      assert.equal(await s.run(() => document.querySelector(".error-toast")?.textContent ?? null), null);

      await s.run(() => document.querySelector(".settings-page .toolbar button").click());
      await s.waitFor(() => document.querySelectorAll("article[data-book]").length === 3, { what: "three books in the grid" });
      await s.waitFor(
        () => {
          const covers = [...document.querySelectorAll("article[data-book] .cover img")];
          return covers.length === 3 && covers.every((img) => img.complete && img.naturalWidth > 0);
        },
        { what: "three loaded covers" },
      );
      const titles = await s.run(() => [...document.querySelectorAll("article[data-book] .card-title")].map((el) => el.textContent.trim()).sort());
      assert.deepEqual(titles, ["Night Ferry", "Plain Text", "The Salt Marsh Letters"]);
      await sleep(500);
      await s.screenshot("calibre-grid");
    },
  ],
];

await runScenario({ prefix: "calibre", driver, open: async () => (s = await open(driver)), session: () => s, steps });
