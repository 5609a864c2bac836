// The window on the benchmarks' large library (20,000 books, stored-size covers): start-up to the
// painted grid, the time from each change of view, sort, layout and search keystroke to the
// painted shelf, and the web process's memory while the whole shelf is scrolled through, screen
// by screen. Figures are printed, never asserted. Run through bench/shelf-bench.
import { execFileSync } from "node:child_process";
import { readFile, readdir } from "node:fs/promises";
import { loadavg } from "node:os";

import { Session, startDriver } from "../tests/e2e/webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
execFileSync(process.env.LEKTA_BENCH_LARGE_LIBRARY, { env: process.env, stdio: "inherit" });

/** Resident memory in MB of the web process of this run's window (a descendant of this script). */
async function webProcessMB() {
  const processes = [];
  for (const pid of await readdir("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const status = await readFile(`/proc/${pid}/status`, "utf8");
      const field = (name) => status.match(new RegExp(`^${name}:\\s*(\\S*)`, "m"))?.[1] ?? "";
      processes.push({ pid: Number(pid), parent: Number(field("PPid")), name: field("Name"), rss: Number(field("VmRSS") || 0) });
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
  const web = processes.filter((p) => ours.has(p.pid) && p.name.startsWith("WebKitWebProces"));
  return Math.round(Math.max(0, ...web.map((p) => p.rss)) / 1024);
}

const helpers = `window.__bench = {
  frame() { return new Promise((resolve) => requestAnimationFrame(() => resolve())); },
  // Runs a change and waits until the frame that shows it is painted: the time it took.
  async timed(change) {
    const start = performance.now();
    change();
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

const driver = await startDriver();
const started = Date.now();
const s = await Session.create(driver, binary);
try {
  await s.call("POST", "/timeouts", { script: 120000 });
  await s.run(() => new Promise((resolve) => (document.readyState === "complete" ? resolve() : addEventListener("load", resolve))));
  for (let i = 0; i < 1200 && !(await s.run(() => document.querySelectorAll("article[data-book]").length > 0)); i++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await s.execute(helpers);
  const marks = await s.run(() => {
    const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
    return { origin: performance.timeOrigin, listed: at("lekta:books-listed"), painted: at("lekta:shelf-painted") };
  });
  console.log(`from start to the painted grid: ${Math.round(marks.origin + marks.painted - started)} ms`);
  console.log(`from the list_books answer to the painted grid: ${Math.round(marks.painted - marks.listed)} ms`);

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
  for (let round = 0; round < rounds; round++) {
    for (const [name, kind, value] of changes) {
      took.get(name).push(await s.run((kind, value) => window.__bench.timed(() => window.__bench[kind](value)), kind, value));
    }
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(`change to the painted shelf (median of ${rounds}, first time in brackets):`);
  for (const [name, values] of took) console.log(`  ${name.padEnd(24)} ${String(Math.round(median(values))).padStart(5)} ms  (${Math.round(values[0])})`);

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
  console.log(`load average: ${loadavg().map((n) => n.toFixed(1)).join(" ")}`);
} finally {
  await s.call("DELETE", "").catch(() => undefined);
  await driver.stop();
}
