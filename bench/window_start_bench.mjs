// Starts the window several times through WebKitWebDriver and prints the median time of each
// start step from the moment the program was asked to start. Run by bench/window-start-bench.
import { spawn } from "node:child_process";
import { readFile } from "node:fs/promises";

import { Session, startDriver } from "../tests/e2e/webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const marksFile = process.env.LEKTA_MARKS_FILE;
const runs = Number(process.env.RUNS ?? 7);
// Points of the window (placed at the screen's corner): in the sidebar, and in the shelf.
const sidebarPoint = "40,300";
const shelfPoint = "700,400";

/** The program's marks ("start-time STEP MS") written to the marks file from `offset` on. */
async function programMarks(offset) {
  const text = (await readFile(marksFile, "utf8")).slice(offset);
  const marks = {};
  for (const line of text.split("\n")) {
    const found = line.match(/^start-time (\S+) ([\d.]+)$/);
    if (found && !(found[1] in marks)) marks[found[1]] = Number(found[2]);
  }
  return marks;
}

/**
 * Watches the screen. `settled(colours)` waits until the screen shows those colours at the
 * points; `stop(empty)` ends the watch and answers when the window first showed on the screen
 * (any change from the empty screen) and when the page's frame did (the sidebar's own colour
 * over the window's first one).
 */
function watchScreen() {
  const watcher = spawn(process.env.LEKTA_SCREEN_CHANGES, [sidebarPoint, shelfPoint], { stdio: ["pipe", "pipe", "inherit"] });
  let text = "";
  watcher.stdout.on("data", (chunk) => (text += chunk));
  const ended = new Promise((resolve) => watcher.once("exit", resolve));
  const changes = () =>
    text
      .trim()
      .split("\n")
      .filter((line) => line)
      .map((line) => line.split(" "))
      .map(([, at, ...colours]) => ({ at: Number(at), colours: colours.join(" ") }));
  return {
    async settled(colours) {
      for (let wait = 0; wait < 100; wait++) {
        const last = changes().at(-1)?.colours;
        if (last !== undefined && (colours === undefined || last === colours)) return last;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      throw new Error("the screen did not settle");
    },
    async stop(empty) {
      if (!watcher.stdin.writableEnded) watcher.stdin.end();
      await ended;
      const seen = changes();
      const window = seen.find((change) => change.colours !== empty);
      const sidebar = (colours) => colours.split(" ")[0];
      const frame =
        window &&
        seen.find((change) => change.at > window.at && ![sidebar(window.colours), sidebar(empty)].includes(sidebar(change.colours)));
      return { "screen:window": window?.at, "screen:frame": frame?.at };
    },
  };
}

const driver = await startDriver();
const steps = new Map();
// The screen before any window.
const first = watchScreen();
const empty = await first.settled();
await first.stop(empty);
try {
  for (let run = 0; run < runs; run++) {
    const offset = (await readFile(marksFile, "utf8")).length;
    const screen = watchScreen();
    // The last window has gone.
    await screen.settled(empty);
    const asked = Date.now();
    const session = await Session.create(driver, binary);
    try {
      await session.waitFor(
        () => !!document.querySelector(".app") && performance.getEntriesByType("paint").length > 0,
        { what: "the frame painted", timeout: 60000 },
      );
      // A frame for the painted one to reach the screen.
      await session.run(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const page = await session.run(() => {
        const at = {};
        for (const entry of performance.getEntriesByType("paint")) at[entry.name] = entry.startTime;
        for (const mark of ["script-evaluated", "frame-rendered", "books-listed"]) {
          const entry = performance.getEntriesByName(`lekta:${mark}`)[0];
          if (entry) at[mark] = entry.startTime;
        }
        const script = performance.getEntriesByType("resource").find((entry) => entry.name.endsWith(".js"));
        if (script) at["page-script-loaded"] = script.responseEnd;
        at["dom-content-loaded"] = performance.getEntriesByType("navigation")[0]?.domContentLoadedEventEnd;
        return { origin: performance.timeOrigin, at };
      });
      // A moment for the painted frame to reach the screen.
      await new Promise((resolve) => setTimeout(resolve, 300));
      const marks = await programMarks(offset);
      const seen = { ...marks, ...(await screen.stop(empty)), "navigation-start": page.origin };
      for (const [name, time] of Object.entries(page.at)) if (time) seen[`page:${name}`] = page.origin + time;
      for (const [name, time] of Object.entries(seen)) {
        if (time === undefined) continue;
        if (!steps.has(name)) steps.set(name, []);
        steps.get(name).push(time - asked);
      }
    } finally {
      await session.close();
      await screen.stop(empty);
    }
  }
} finally {
  await driver.stop();
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rows = [...steps].map(([name, values]) => [name, median(values)]).sort((a, b) => a[1] - b[1]);
for (const [name, ms] of rows) console.log(`  ${name.padEnd(34)} ${ms.toFixed(0).padStart(6)} ms`);
