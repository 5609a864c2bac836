// The window on the benchmarks' large library (20,000 books, stored-size covers): start-up to the
// painted grid, the time from each change of view, sort, layout and search keystroke to the
// painted shelf, and the web process's memory while the whole shelf is scrolled through, screen
// by screen. Figures are printed, never asserted. Run through bench/shelf-bench, which chooses the
// number of books (LEKTA_BENCH_BOOKS) and the parts measured (LEKTA_BENCH_PARTS).
import { execFileSync } from "node:child_process";
import { readFile, readdir } from "node:fs/promises";
import { loadavg } from "node:os";

import { Session, startDriver } from "../tests/e2e/webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const books = process.env.LEKTA_BENCH_BOOKS ?? "20000";
const parts = new Set((process.env.LEKTA_BENCH_PARTS ?? "changes,memory,scroll").split(","));
execFileSync(process.env.LEKTA_BENCH_LARGE_LIBRARY, [books], { env: process.env, stdio: "inherit" });
console.log(`${books} books`);

/** The processes of this run's window (descendants of this script): name, resident and peak MB. */
async function ourProcesses() {
  const processes = [];
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const status = await readFile(`/proc/${pid}/status`, "utf8");
      const field = (name) => status.match(new RegExp(`^${name}:\\s*(\\S*)`, "m"))?.[1] ?? "";
      const mb = (name) => Math.round(Number(field(name) || 0) / 1024);
      processes.push({ pid: Number(pid), parent: Number(field("PPid")), name: field("Name"), rss: mb("VmRSS"), peak: mb("VmHWM") });
    } catch {
      // gone meanwhile
    }
  }
  const ours = new Set([process.pid]);
  for (let grown = true; grown; ) {
    grown = false;
    for (const p of processes) {
      if (ours.has(p.pid) || !ours.has(p.parent)) continue;
      ours.add(p.pid);
      grown = true;
    }
  }
  return processes.filter((p) => ours.has(p.pid));
}

/** Resident memory in MB of the web process of this run's window. */
async function webProcessMB() {
  const web = (await ourProcesses()).filter((p) => p.name.startsWith("WebKitWebProces"));
  return Math.max(0, ...web.map((p) => p.rss));
}

/** The window process's resident and peak memory in MB, as "R MB (at most P MB)". */
async function windowProcessMemory() {
  const window = (await ourProcesses()).find((p) => p.name === "lekta");
  return window ? `${window.rss} MB (at most ${window.peak} MB)` : "not found";
}

const helpers = `window.__bench = {
  frame() { return new Promise((resolve) => requestAnimationFrame(() => resolve())); },
  // Runs a change and waits until the frame that shows it is painted: the time it took.
  async timed(change) {
    const start = performance.now();
    change();
    this.scripted = performance.now() - start;
    await this.frame();
    await new Promise((resolve) => setTimeout(resolve, 0));
    return performance.now() - start;
  },
  type(text) {
    const el = document.querySelector(".toolbar input");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  },
  sort(key) {
    const el = document.querySelector(".toolbar select");
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, key);
    el.dispatchEvent(new Event("change", { bubbles: true }));
  },
  nav(label) { [...document.querySelectorAll(".nav-item")].find((b) => b.textContent.startsWith(label)).click(); },
  layout(label) { document.querySelector('.layout-group button[aria-label="' + label + '"]').click(); },
  // Scrolls the shelf by a screen at a time, letting the covers near the view load, for at most
  // \`steps\` screens; true at the end of the shelf.
  async scrollOn(steps) {
    const shelf = document.querySelector(".shelf");
    for (let i = 0; i < steps; i++) {
      if (shelf.scrollTop + shelf.clientHeight >= shelf.scrollHeight - 1) return true;
      shelf.scrollTop += shelf.clientHeight;
      await this.frame();
      const images = [...document.querySelectorAll("article[data-book] img")];
      for (let wait = 0; wait < 20 && images.some((img) => !img.complete); wait++) await new Promise((r) => setTimeout(r, 10));
    }
    return false;
  },
};`;

/**
 * Starts the window and waits for its grid: the session, and the times from the start to the
 * painted grid and from the list_books answer to it.
 */
async function startWindow(driver) {
  const started = Date.now();
  const s = await Session.create(driver, binary);
  await s.call("POST", "/timeouts", { script: 120000 });
  await s.run(() => new Promise((resolve) => (document.readyState === "complete" ? resolve() : addEventListener("load", () => resolve()))));
  // The mark follows the first frame that shows cards: wait for it, not only for the cards.
  for (let i = 0; i < 1200 && !(await s.run(() => performance.getEntriesByName("lekta:shelf-painted").length > 0)); i++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const marks = await s.run(() => {
    const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
    return { origin: performance.timeOrigin, listed: at("lekta:books-listed"), painted: at("lekta:shelf-painted") };
  });
  return { s, toGrid: Math.round(marks.origin + marks.painted - started), listedToGrid: Math.round(marks.painted - marks.listed) };
}

const driver = await startDriver();
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// With LEKTA_BENCH_START_ONLY set, only the start, several times over (the first one makes the
// card-sized covers).
if (process.env.LEKTA_BENCH_START_ONLY) {
  const runs = 5;
  const toGrid = [];
  const listedToGrid = [];
  try {
    for (let run = 0; run < runs; run++) {
      const start = await startWindow(driver);
      // A moment for the covers of the first screen to arrive.
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const memory = await windowProcessMemory();
      await start.s.close();
      // The next start would hand its arguments to this window while it is still ending.
      for (let wait = 0; wait < 300 && (await ourProcesses()).some((p) => p.name === "lekta"); wait++) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      toGrid.push(start.toGrid);
      listedToGrid.push(start.listedToGrid);
      console.log(`start ${run + 1}: to the painted grid ${start.toGrid} ms, from the list_books answer ${start.listedToGrid} ms; window process ${memory}`);
    }
    console.log(`median of ${runs}: from start to the painted grid ${median(toGrid)} ms, from the list_books answer to the painted grid ${median(listedToGrid)} ms`);
    console.log(`load average: ${loadavg().map((n) => n.toFixed(1)).join(" ")}`);
  } finally {
    await driver.stop();
  }
  process.exit(0);
}

const start = await startWindow(driver);
const s = start.s;
try {
  await s.execute(helpers);
  console.log(`from start to the painted grid: ${start.toGrid} ms`);
  console.log(`from the list_books answer to the painted grid: ${start.listedToGrid} ms`);
  console.log(`window process at the top of the shelf: ${await windowProcessMemory()}`);
  if (parts.has("memory")) {
    // Settled: the first screen's covers are in and the start's work has ended.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    console.log(`web process at the top of the shelf, settled: ${await webProcessMB()} MB`);
  }
  if (parts.has("changes")) await measureChanges(s);
  if (parts.has("scroll")) await measureScroll(s);
  console.log(`load average: ${loadavg().map((n) => n.toFixed(1)).join(" ")}`);
} finally {
  await s.call("DELETE", "").catch(() => undefined);
  await driver.stop();
}

async function measureChanges(s) {
  const changes = [
    ["view: Starred", "nav", "Starred"],
    ["view: All books", "nav", "All books"],
    ["sort: title", "sort", "title"],
    ["sort: author", "sort", "author"],
    ["sort: series", "sort", "series"],
    ["sort: rating", "sort", "rating"],
    ["sort: recent", "sort", "recent"],
    ["layout: list", "layout", "List"],
    ["layout: grid", "layout", "Grid"],
  ];
  let typed = "";
  for (const key of "harbour 12") {
    typed += key;
    changes.push([`keystroke "${typed}"`, "type", typed]);
  }
  changes.push(["search cleared", "type", ""]);
  const rounds = 3;
  const took = new Map(changes.map(([name]) => [name, []]));
  // The part spent in the page's script before the browser lays out and paints the change.
  const scripted = new Map(changes.map(([name]) => [name, []]));
  for (let round = 0; round < rounds; round++) {
    for (const [name, kind, value] of changes) {
      took.get(name).push(await s.run((kind, value) => window.__bench.timed(() => window.__bench[kind](value)), kind, value));
      scripted.get(name).push(await s.run(() => window.__bench.scripted));
    }
  }
  console.log(`change to the painted shelf (median of ${rounds}, first time in brackets; of it in the page's script):`);
  for (const [name, values] of took) {
    const script = Math.round(median(scripted.get(name)));
    console.log(`  ${name.padEnd(24)} ${String(Math.round(median(values))).padStart(5)} ms  (${Math.round(values[0])})  script ${script} ms`);
  }
}

async function measureScroll(s) {
  console.log(`web process at the top of the shelf: ${await webProcessMB()} MB`);
  let most = 0;
  const scrollStart = Date.now();
  for (;;) {
    const step = await s.run(async () => {
      try {
        return { end: await window.__bench.scrollOn(8) };
      } catch (error) {
        return { error: String(error) };
      }
    });
    if (step.error) throw new Error(step.error);
    most = Math.max(most, await webProcessMB());
    if (step.end) break;
  }
  const end = await webProcessMB();
  console.log(`web process scrolling through the whole shelf: at most ${Math.max(most, end)} MB, ${end} MB at the end (${Math.round((Date.now() - scrollStart) / 1000)} s)`);
  // What the web process lets go of once idle: its script engine collects the cards that
  // scrolled away on a timer of its own, and the process looks at its memory budget every 5 s.
  await new Promise((resolve) => setTimeout(resolve, 15000));
  console.log(`web process 15 s after scrolling: ${await webProcessMB()} MB`);
  console.log(`window process after scrolling: ${await windowProcessMemory()}`);
}
