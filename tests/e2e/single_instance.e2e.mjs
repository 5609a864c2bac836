// A second start hands over to the running program and ends with status 0, before it touches
// the library; the first keeps running. Runs inside run-e2e (private X server and session bus).
import { spawn, execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import assert from "node:assert/strict";

const binary = process.env.LEKTA_BINARY;
const library = process.env.LEKTA_LIBRARY;

function nameOwned() {
  try {
    const out = execFileSync("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus",
      "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
      "app.lekta.SingleInstance"], { encoding: "utf8" });
    return out.includes("true");
  } catch {
    return false;
  }
}

async function waitFor(check, what, ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

function exitOf(child, ms = 20000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the second start did not end")), ms);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal });
    });
  });
}

const first = spawn(binary, [], { stdio: "inherit" });
let firstEnded = false;
first.on("exit", () => (firstEnded = true));
try {
  await waitFor(nameOwned, "the first start to own its bus name");
  await waitFor(() => existsSync(`${library}/lekta.db`), "the first start's library");

  // The hand-over contract as the bus shows it.
  const contract = execFileSync("gdbus", ["introspect", "--session", "--dest", "app.lekta.SingleInstance",
    "--object-path", "/app/lekta/SingleInstance"], { encoding: "utf8" });
  assert.match(contract, /interface org\.SingleInstance\.DBus/);
  assert.match(contract, /ExecuteCallback\(in {2}as argv,\s*in {2}s cwd\)/);

  // The second start gets a book's path as its argument and is handed to the first; it opens
  // nothing and changes nothing in the library.
  const otherLibrary = `${process.env.LEKTA_E2E_WORK}/second-library`;
  const second = spawn(binary, ["/tmp/some-book.epub"], {
    stdio: "inherit",
    env: { ...process.env, LEKTA_LIBRARY: otherLibrary },
  });
  const ended = await exitOf(second);
  assert.deepEqual(ended, { code: 0, signal: null });
  assert.equal(existsSync(`${otherLibrary}/lekta.db`), false, "the second start opened no library");
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(firstEnded, false, "the first start keeps running");
  assert.equal(nameOwned(), true);
} finally {
  first.kill("SIGTERM");
}
