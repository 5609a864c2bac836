// A small W3C WebDriver client for driving the real Lekta window through WebKitWebDriver,
// plus the helpers every scenario shares. Plain fetch to a driver on 127.0.0.1.
import { spawn } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import path from "node:path";

const driverBinary = "/usr/bin/WebKitWebDriver";

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** An error answered by the driver, with its W3C error code. */
export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ""}`);
    this.code = value?.error;
  }
}

/**
 * Starts WebKitWebDriver on a free loopback port. `env` is added to this process's
 * environment; the driver hands it on to the program it starts.
 */
export async function startDriver({ env = {} } = {}) {
  const port = await freePort();
  const child = spawn(driverBinary, [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, ...env },
    stdio: ["ignore", "inherit", "inherit"],
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const base = `http://127.0.0.1:${port}`;
  for (let attempt = 0; ; attempt++) {
    try {
      const response = await fetch(`${base}/status`);
      if (response.ok) break;
    } catch {
      // not listening yet
    }
    if (child.exitCode !== null || attempt > 100) {
      child.kill("SIGKILL");
      throw new Error("WebKitWebDriver did not start");
    }
    await sleep(100);
  }
  return {
    base,
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await Promise.race([exited, sleep(5000)]);
        if (child.exitCode === null) child.kill("SIGKILL");
      }
    },
  };
}

async function request(base, method, route, body) {
  const response = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new WebDriverError(response.status, answer.value);
  return answer.value;
}

/** One session: the program started with --automation, driven through its web view. */
export class Session {
  static async create(driver, binary, args = ["--automation"]) {
    const value = await request(driver.base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    return new Session(driver.base, value.sessionId);
  }

  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  call(method, route, body) {
    return request(this.base, method, `/session/${this.id}${route}`, body);
  }

  title() {
    return this.call("GET", "/title");
  }
  url() {
    return this.call("GET", "/url");
  }
  navigate(url) {
    return this.call("POST", "/url", { url });
  }
  refresh() {
    return this.call("POST", "/refresh", {});
  }
  windowRect() {
    return this.call("GET", "/window/rect");
  }
  setWindowRect(rect) {
    return this.call("POST", "/window/rect", rect);
  }

  /** Runs `script` (a function body; `arguments` holds `args`) in the page and returns its value. */
  execute(script, args = []) {
    return this.call("POST", "/execute/sync", { script, args });
  }

  /** Runs an async function given as source text, `(...args) => Promise`, and returns what it resolves to. */
  run(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve((${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ value }), (error) => done({ error: String(error) }));`;
    return this.call("POST", "/execute/async", { script, args }).then((result) => {
      if (result && "error" in result) throw new Error(`page script failed: ${result.error}`);
      return result?.value;
    });
  }

  /** Sets the window's appearance ("dark", "light", or null to follow the system) and waits for the page to follow. */
  async setTheme(value) {
    await this.run(async (value) => {
      const r = await fetch("ipc://localhost/" + encodeURIComponent("plugin:window|set_theme"), { method: "POST", body: JSON.stringify({ label: "main", value }) });
      if (!r.ok) throw new Error("set_theme: " + (await r.text()));
    }, value);
    if (value) await this.waitFor(`() => matchMedia("(prefers-color-scheme: ${value})").matches`, { what: `the ${value} scheme` });
  }

  findElement(css) {
    return this.call("POST", "/element", { using: "css selector", value: css });
  }
  // Replaces the text of the field that the selector finds, as typing would.
  async typeInto(css, text) {
    const element = await this.findElement(css);
    const id = Object.values(element)[0];
    await this.call("POST", `/element/${id}/clear`, {});
    await this.call("POST", `/element/${id}/value`, { text });
  }
  switchToFrame(element) {
    return this.call("POST", "/frame", { id: element });
  }
  switchToParentFrame() {
    return this.call("POST", "/frame/parent", {});
  }

  /** Saves a PNG screenshot of the window as SCREENSHOT_DIR/<name>.png. */
  async screenshot(name) {
    const png = Buffer.from(await this.call("GET", "/screenshot"), "base64");
    const file = path.join(process.env.SCREENSHOT_DIR ?? ".", `${name}.png`);
    await writeFile(file, png);
    return file;
  }

  async close() {
    try {
      await request(this.base, "DELETE", `/session/${this.id}`);
    } catch {
      // the program may already be gone
    }
  }

  /** Waits until `fn` (run in the page) returns a truthy value. */
  async waitFor(fn, { timeout = 10000, what = "condition" } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await this.run(fn);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }
}

/**
 * Runs named scenario steps against one driver and session; prints one line per step and a
 * closing "N passed, N failed" line; exits non-zero when a step failed.
 */
export async function scenario({ env = {}, prefix } = {}, steps) {
  const binary = process.env.LEKTA_BINARY;
  if (!binary) throw new Error("LEKTA_BINARY is not set (run through tests/e2e/run-e2e)");
  const driver = await startDriver({ env });
  let session;
  await runScenario({
    prefix,
    driver,
    open: async () => {
      session = await Session.create(driver, binary);
      await session.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, {
        what: "the page to load",
      });
    },
    session: () => session,
    steps: steps.map(([name, step]) => [name, () => step(session)]),
  });
}

// Runs a scenario's named steps in order. A failed step is reported (with a screenshot when a
// prefix names it) and the next step still runs; `session()` gives the current session, which a step may restart.
export async function runScenario({ prefix, driver, open, session, steps }) {
  let passed = 0;
  let failed = 0;
  try {
    await open();
    for (const [name, step] of steps) {
      try {
        await step();
        passed++;
        console.log(`ok   ${name}`);
      } catch (error) {
        failed++;
        console.log(`FAIL ${name}\n     ${error?.stack ?? error}`);
        if (prefix) {
          try {
            await session()?.screenshot(`${prefix}-failed-${passed + failed}`);
          } catch {
            // The session may be gone.
          }
        }
      }
    }
  } catch (error) {
    failed++;
    console.log(`FAIL session\n     ${error?.stack ?? error}`);
  } finally {
    await session()?.close();
    await driver.stop();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}
