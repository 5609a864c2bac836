// What scenarios against the test account server start first: an unlocked gnome-keyring on
// this run's bus, where the session lives, and lekta-test-server on a free loopback port.
import { execFileSync, spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Starts the secret store and waits until it owns its bus name; gives the process. */
export async function startKeyring() {
  const keyring = spawn("sh", ["-c", "printf test | exec gnome-keyring-daemon --foreground --unlock --components=secrets"], {
    stdio: "ignore",
  });
  for (let tries = 0; ; tries++) {
    const owned = execFileSync("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
      "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"], { encoding: "utf8" });
    if (owned.includes("true")) return keyring;
    if (tries > 200) throw new Error("gnome-keyring did not start");
    await sleep(50);
  }
}

/** Starts LEKTA_TEST_SERVER with its port in a file below `work`; gives the process and its base address. */
export async function startAccountServer(work) {
  const program = process.env.LEKTA_TEST_SERVER;
  if (!program) throw new Error("LEKTA_TEST_SERVER is not set");
  const portFile = path.join(work, "server-port");
  const server = spawn(program, ["--port", "0", "--port-file", portFile], { stdio: ["ignore", "ignore", "inherit"] });
  for (let tries = 0; ; tries++) {
    const port = Number((await readFile(portFile, "utf8").catch(() => "")).trim());
    if (port) return { server, base: `http://127.0.0.1:${port}` };
    if (tries > 200) throw new Error("lekta-test-server did not start");
    await sleep(50);
  }
}
