// Starts the window several times through WebKitWebDriver and prints the median time of each
// start step from the moment the program was asked to start. Run by bench/window-start-bench.
import { readFile } from "node:fs/promises";

import { Session, startDriver } from "../tests/e2e/webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const marksFile = process.env.LEKTA_MARKS_FILE;
const runs = 7;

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

const driver = await startDriver();
const steps = new Map();
try {
  for (let run = 0; run < runs; run++) {
    const offset = (await readFile(marksFile, "utf8")).length;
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
        const listed = performance.getEntriesByName("lekta:books-listed")[0];
        if (listed) at["books-listed"] = listed.startTime;
        const script = performance.getEntriesByType("resource").find((entry) => entry.name.endsWith(".js"));
        if (script) at["page-script-loaded"] = script.responseEnd;
        at["dom-content-loaded"] = performance.getEntriesByType("navigation")[0]?.domContentLoadedEventEnd;
        return { origin: performance.timeOrigin, at };
      });
      const marks = await programMarks(offset);
      const seen = { ...marks, "navigation-start": page.origin };
      for (const [name, time] of Object.entries(page.at)) if (time) seen[`page:${name}`] = page.origin + time;
      for (const [name, time] of Object.entries(seen)) {
        if (!steps.has(name)) steps.set(name, []);
        steps.get(name).push(time - asked);
      }
    } finally {
      await session.close();
    }
  }
} finally {
  await driver.stop();
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rows = [...steps].map(([name, values]) => [name, median(values)]).sort((a, b) => a[1] - b[1]);
for (const [name, ms] of rows) console.log(`  ${name.padEnd(34)} ${ms.toFixed(0).padStart(6)} ms`);
