// Sending books to an e-reader by cable in the real window. The scenario runs in a private
// mount namespace with a tmpfs on /media, where the "drives" are plain folders listed in a
// test mount table; a stand-in udisksctl first on PATH records what it is asked and takes an
// unmounted drive out of the table. A Kobo is found and copied to without a dialog, then
// ejected; an unrecognised drive is picked in "Connect your e-reader", remembered and found by
// name at the next send; a tolino that appears while the dialog waits is copied to at once;
// a Kindle set to Amazon's app opens "Set up your e-reader" without that option on Linux.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmod, mkdir, mkdtemp, readFile, readdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { importMadeBook } from "./library_tools.mjs";
import { selectBooks, sendPageHelpers } from "./send_helpers.mjs";
import { Session, startDriver, runScenario } from "./webdriver.mjs";

// Everything below runs again inside the namespace, so nothing touches the real /media.
if (!process.env.LEKTA_E2E_PRIVATE_MEDIA) {
  const script = fileURLToPath(import.meta.url);
  try {
    execFileSync("unshare", ["--mount", "--propagation", "private", "sh", "-c", 'mount -t tmpfs lekta-e2e /media && exec "$0" "$1"', process.execPath, script], {
      stdio: "inherit",
      env: { ...process.env, LEKTA_E2E_PRIVATE_MEDIA: "1" },
    });
  } catch (error) {
    process.exit(error.status ?? 1);
  }
  process.exit(0);
}

const binary = process.env.LEKTA_BINARY;
const library = process.env.LEKTA_LIBRARY;
const work = process.env.LEKTA_E2E_WORK;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const books = await mkdtemp(path.join(work, "books-"));
for (const [index, title] of ["Salt Roads", "Lantern Hill"].entries())
  await importMadeBook({ binary, work: books, name: `book${index}`, title, author: "Ada Brook" });

// The mount table the window reads under --automation, and the drives it lists.
const mounts = path.join(work, "mounts");
const drive = (device, name) => `${device} /media/ida/${name.replaceAll(" ", "\\040")} vfat rw,nosuid,nodev,relatime,uid=0 0 0`;
async function plugIn(...lines) {
  for (const line of lines) await mkdir(line.split(" ")[1].replaceAll("\\040", " "), { recursive: true });
  await writeFile(mounts, lines.map((line) => line + "\n").join(""));
}
await plugIn();

const bin = path.join(work, "bin");
const udisksLog = path.join(work, "udisksctl.log");
await mkdir(bin);
await writeFile(
  path.join(bin, "udisksctl"),
  `#!/bin/sh
echo "$*" >> "${udisksLog}"
if [ "$1" = unmount ]; then grep -v "^$4 " "${mounts}" > "${mounts}.new"; mv "${mounts}.new" "${mounts}"; fi
`,
);
await chmod(path.join(bin, "udisksctl"), 0o755);

const settingsFile = path.join(library, "kindle.json");
const storeSettings = (settings) => writeFile(settingsFile, JSON.stringify({ reader: null, drive: null, method: "app", mail: null, lekta: [], ...settings }));
const storedSettings = async () => JSON.parse(await readFile(settingsFile, "utf8"));
const onReader = async (name) => (await readdir(path.join("/media/ida", name, "Books"))).sort();

async function open(driver) {
  const session = await Session.create(driver, binary);
  await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page to load" });
  await session.execute(sendPageHelpers);
  await session.waitFor(() => document.querySelectorAll("article[data-book]").length === 2, { what: "the books", timeout: 20000 });
  return session;
}

/** Selects both books and starts the send from the bar of selected books. */
async function sendBoth(s) {
  await selectBooks(s, ["Salt Roads", "Lantern Hill"]);
  await s.run(() => document.querySelector(".bulk-bar button[aria-label^='Send to']").click());
}

const driver = await startDriver({ env: { LEKTA_TEST_PROC_MOUNTS: mounts, PATH: `${bin}:${process.env.PATH}` } });
let s;
const steps = [
  [
    "a Kobo is found and copied to without a dialog, then ejected",
    async () => {
      await storeSettings({ reader: "kobo" });
      await plugIn(drive("/dev/sdx1", "KOBOeReader"));
      await s.close();
      s = await open(driver);
      await s.run(() => window.__e2e.card("Salt Roads").querySelector(".card-open").click());
      await s.waitFor(() => !!document.querySelector(".book-details"), { what: "the details" });
      await s.run(() => window.__e2e.button("Send to Kobo", document.querySelector(".book-details")).click());
      await s.waitFor(() => window.__e2e.status() === "Copied 1 book to your e-reader. Eject it before you pull the cable.", { what: "the copy's message", timeout: 20000 });
      assert.equal(await s.run(() => window.__e2e.dialog()), null, "no dialog");
      assert.deepEqual(await onReader("KOBOeReader"), ["Salt Roads - Ada Brook.epub"]);
      await s.run(() => window.__e2e.button("Close book").click());
      await sleep(800);
      await s.screenshot("readers-copied-eject");
      await s.run(() => window.__e2e.button("Eject").click());
      await s.waitFor(() => window.__e2e.status() === "You can pull the cable now.", { what: "the eject's message", timeout: 20000 });
      assert.equal(await readFile(udisksLog, "utf8"), "unmount --no-user-interaction -b /dev/sdx1\npower-off --no-user-interaction -b /dev/sdx1\n");
      assert.equal(await readFile(mounts, "utf8"), "", "the drive is gone from the table");
      assert.equal(await s.run(() => window.__e2e.error()), null);
    },
  ],
  [
    "an unrecognised drive picked in the dialog is remembered and found by name at the next send",
    async () => {
      await storeSettings({ reader: "other" });
      await plugIn(drive("/dev/sdy1", "MY READER"));
      await sendBoth(s);
      await s.waitFor(() => window.__e2e.dialog()?.querySelector("h2")?.textContent === "Connect your e-reader", { what: "the drive chooser" });
      await s.waitFor(() => !!window.__e2e.dialog().querySelector(".drive-list button"), { what: "the drive in the list" });
      await sleep(500);
      await s.screenshot("readers-drive-chooser");
      await s.run(() => window.__e2e.button("MY READER", window.__e2e.dialog()).click());
      await s.waitFor(() => window.__e2e.status() === "Copied 2 books to your e-reader. Eject it before you pull the cable.", { what: "the copy", timeout: 20000 });
      assert.equal((await storedSettings()).drive, "MY READER");
      assert.deepEqual(await onReader("MY READER"), ["Lantern Hill - Ada Brook.epub", "Salt Roads - Ada Brook.epub"]);

      await s.run(() => window.__e2e.button("Dismiss message").click());
      await sendBoth(s);
      await s.waitFor(() => window.__e2e.status() === "2 were already there. Eject it before you pull the cable.", { what: "the second send", timeout: 20000 });
      assert.equal(await s.run(() => window.__e2e.dialog()), null, "no dialog the second time");
      await s.run(() => window.__e2e.button("Dismiss message").click());
    },
  ],
  [
    "a tolino that appears while the dialog waits is copied to at once",
    async () => {
      await storeSettings({ reader: "tolino" });
      await plugIn();
      await sendBoth(s);
      await s.waitFor(() => window.__e2e.dialog()?.querySelector("h2")?.textContent === "Connect your tolino", { what: "the drive chooser" });
      await sleep(1000);
      assert.ok(await s.run(() => window.__e2e.dialog().textContent.includes("Newer tolino readers may not show up as a drive.")));
      await s.screenshot("readers-waiting-tolino");
      await plugIn(drive("/dev/sdz1", "tolino vision"));
      await s.waitFor(() => window.__e2e.status() === "Copied 2 books to your e-reader. Eject it before you pull the cable.", { what: "the copy", timeout: 10000 });
      assert.equal(await s.run(() => window.__e2e.dialog()), null);
      assert.equal((await storedSettings()).drive, null, "a recognised reader is not remembered");
      await s.run(() => window.__e2e.button("Dismiss message").click());
    },
  ],
  [
    "a Kindle set to Amazon's app opens the set-up without that option",
    async () => {
      await storeSettings({ reader: "kindle", method: "app" });
      await sendBoth(s);
      await s.waitFor(() => window.__e2e.dialog()?.querySelector("h2")?.textContent === "Set up your e-reader", { what: "the set-up dialog", timeout: 20000 });
      const shown = await s.run(() => window.__e2e.dialog().textContent);
      assert.ok(shown.includes("How should your books get to your Kindle? You can change this later in the settings."));
      assert.ok(!shown.includes("Amazon's app"), "no Amazon's app on Linux");
      assert.equal(await s.run(() => window.__e2e.error()), null);
      await sleep(600);
      await s.screenshot("readers-set-up-kindle");
      await s.run(() => window.__e2e.button("Cancel", window.__e2e.dialog()).click());
      await s.waitFor(() => !window.__e2e.dialog(), { what: "the dialog to close" });
    },
  ],
];

await runScenario({ prefix: "readers", driver, open: async () => (s = await open(driver)), session: () => s, steps });
