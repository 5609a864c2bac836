// The window as a user on another desktop sees it: under a Polish desktop locale a missing
// file's error reaches the page in English and shows as the Polish row of the error table;
// closing the details view gives the focus back to the card it showed, with and without motion.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, writeFile } from "node:fs/promises";
import path from "node:path";

import { Session, startDriver, runScenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const dispatch = path.join(path.dirname(binary), "lekta-dispatch");

// The Polish locale, compiled privately.
const locales = path.join(process.env.LEKTA_E2E_WORK, "locales");
await mkdir(locales, { recursive: true });
execFileSync("sh", ["-c", `localedef -c -i pl_PL -f UTF-8 "${locales}/pl_PL.UTF-8" 2>/dev/null || true`]);

const work = await mkdtemp(path.join(process.env.LEKTA_E2E_WORK, "books-"));
for (const [index, title] of ["Amber Coast", "Birch Lane", "Cedar Hollow"].entries()) {
  const source = path.join(work, `book${index}.md`);
  const epub = path.join(work, `book${index}.epub`);
  await writeFile(source, `---\ntitle: ${title}\nauthor: Ola Nowak\n---\n\n# One\n\nText of ${title}.\n`);
  execFileSync("pandoc", [source, "-o", epub]);
  execFileSync(dispatch, ["import_book", JSON.stringify({ path: epub })], { env: process.env, stdio: ["ignore", "pipe", "ignore"] });
}

const polish = { LANG: "pl_PL.UTF-8", LC_ALL: "pl_PL.UTF-8", LOCPATH: locales, LANGUAGE: "" };
const driver = await startDriver({ env: { LEKTA_TEST_COMMANDS: "1", ...polish } });
let s;

// Opens the book's details, closes them by Escape or the close button, and answers whether the
// focus came back to the card's open button.
const openAndClose = (title, how) =>
  s.run(
    async (title, how) => {
      const button = [...document.querySelectorAll("article[data-book]")]
        .find((a) => a.querySelector(".card-title").textContent.trim() === title)
        .querySelector(".card-open");
      const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
      const until = async (test, what) => {
        for (let i = 0; i < 100; i++) {
          if (test()) return;
          await sleep(50);
        }
        throw new Error("timed out: " + what);
      };
      button.click();
      await until(() => document.querySelector(".book-details"), "the details view");
      await sleep(150);
      if (how === "escape") window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      else document.querySelector('.book-details button[aria-label="Zamknij książkę"]').click();
      await until(() => !document.querySelector(".book-details"), "the view to close");
      await sleep(100);
      return document.activeElement === button;
    },
    title,
    how,
  );

await runScenario({
  prefix: "window-behaviour",
  driver,
  open: async () => {
    s = await Session.create(driver, binary);
    await s.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
    await s.waitFor(() => document.querySelectorAll("article[data-book]").length === 3, { what: "the books", timeout: 20000 });
  },
  session: () => s,
  steps: [
    [
      "the page speaks Polish on a Polish desktop",
      async () => assert.equal(await s.run(() => document.documentElement.lang), "pl"),
    ],
    [
      "a missing file's error shows as the Polish row",
      async () => {
        const missing = path.join(work, "gone.epub");
        await s.run(async (paths) => {
          const r = await fetch("ipc://localhost/set_dialog_answer", { method: "POST", body: JSON.stringify({ paths }) });
          if (!r.ok) throw new Error("set_dialog_answer: " + r.status);
        }, [missing]);
        await s.run(() => document.querySelector("button.add-books").click());
        await s.waitFor(() => document.body.innerText.includes("plik lub folder nie istnieje"), {
          what: "the translated error",
          timeout: 15000,
        });
        const text = await s.run(() => document.body.innerText);
        assert.ok(!text.includes("No such file or directory"), text);
        assert.ok(!text.includes("Nie ma takiego pliku"), text);
        await s.screenshot("window-behaviour-polish-error");
      },
    ],
    [
      "closing the details view gives the focus back to the card, ten times with motion",
      async () => {
        for (let i = 0; i < 10; i++) {
          assert.equal(await openAndClose(["Amber Coast", "Birch Lane"][i % 2], i % 3 ? "escape" : "button"), true, `try ${i + 1}`);
        }
      },
    ],
    [
      "and ten times with reduced motion",
      async () => {
        await s.run(() => {
          const original = window.matchMedia.bind(window);
          window.matchMedia = (query) =>
            query.includes("prefers-reduced-motion") ? { ...original(query), matches: true, media: query } : original(query);
        });
        for (let i = 0; i < 10; i++) {
          assert.equal(await openAndClose(["Cedar Hollow", "Amber Coast"][i % 2], i % 3 ? "escape" : "button"), true, `try ${i + 1}`);
        }
      },
    ],
  ],
});
