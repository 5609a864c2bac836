// The window and its web-view layer: the packed page under the production policy, command
// round trips, events, the asset: scheme, request checks, the window's size limits.
import assert from "node:assert/strict";
import { mkdir, readdir, stat, symlink, writeFile } from "node:fs/promises";
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import path from "node:path";

import { scenario } from "./webdriver.mjs";

const productionPolicy =
  "default-src 'self' ipc: http://ipc.localhost; " +
  "img-src 'self' asset: http://asset.localhost book: http://book.localhost data:; " +
  "style-src 'self' 'unsafe-inline' book: http://book.localhost; " +
  "font-src 'self' book: http://book.localhost data:; " +
  "object-src 'none'; base-uri book: http://book.localhost; form-action 'none'";

// A 1x1 PNG.
const png = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);

// A web server on the loopback address: the page must never reach it.
const webHits = [];
const web = createServer((req, res) => {
  webHits.push(req.url);
  res.writeHead(200, { "Content-Type": "image/png" });
  res.end(png);
});
await new Promise((resolve) => web.listen(0, "127.0.0.1", resolve));
const webBase = `http://127.0.0.1:${web.address().port}`;

// Files for asset: — one in a folder the test allows, one beside it, and a link out. (The
// application may allow the library folder itself; these folders lie outside it.)
const library = process.env.LEKTA_LIBRARY;
const covers = path.join(process.env.LEKTA_E2E_WORK, "allowed", "covers");
const outside = path.join(process.env.LEKTA_E2E_WORK, "outside");
await mkdir(covers, { recursive: true });
await mkdir(outside, { recursive: true });
await writeFile(path.join(covers, "1 cover.png"), png);
await writeFile(path.join(outside, "secret.png"), png);
await symlink(path.join(outside, "secret.png"), path.join(covers, "link-out.png"));
const assetUrl = (file) => `asset://localhost/${encodeURIComponent(file)}`;

// Sends a command the way the page's transport does; answers status, type and body.
const command = (name, args, init) =>
  fetch(`ipc://localhost/${encodeURIComponent(name)}`, { method: "POST", body: JSON.stringify(args), ...init }).then(
    async (r) => ({
      status: r.status,
      type: r.headers.get("Content-Type"),
      body: r.headers.get("Content-Type") === "application/octet-stream" ? [...new Uint8Array(await r.arrayBuffer())] : await r.text(),
    }),
  );

// Loads an image and tells whether it loaded.
const loadImage = (src) =>
  new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve("loaded");
    img.onerror = () => resolve("blocked");
    img.src = src;
  });

// Runs `fn` in the page with the helpers above in scope.
const helpers = `const command = ${command}; const loadImage = ${loadImage};`;
const inPage = (session, fn, ...args) => session.run(`(...a) => { ${helpers} return (${fn})(...a); }`, ...args);
const send = (session, name, args = {}, init = undefined) =>
  inPage(session, (n, a, i) => command(n, a, i ?? undefined), name, args, init ?? null);

// Waits for the next event `name` in the page's registry, after `trigger` ran in the page.
const nextEvent = (session, name, trigger) =>
  inPage(
    session,
    async (eventName, triggerSource) => {
      const registry = window.__lekta_native;
      const original = registry.emit;
      const seen = new Promise((resolve) => {
        registry.emit = (n, payload) => {
          if (n !== eventName) return original(n, payload);
          registry.emit = original;
          resolve(payload);
        };
      });
      const answer = await command(...triggerSource);
      return { payload: await seen, answer: answer.body };
    },
    name,
    trigger,
  );

await scenario({ env: { LEKTA_TEST_COMMANDS: "1" } }, [
  [
    "the packed page loads under the production policy",
    async (s) => {
      assert.equal(await s.title(), "Lekta");
      assert.equal(await s.url(), "lekta://localhost/");
      const header = await s.run(async () => (await fetch("/")).headers.get("Content-Security-Policy"));
      assert.equal(header, productionPolicy);
      assert.equal(header.length, 314);
    },
  ],
  [
    "an image from a web address is blocked, and so is eval",
    async (s) => {
      const result = await s.run(
        (src) =>
          new Promise((resolve) => {
            let violation = null;
            document.addEventListener("securitypolicyviolation", (e) => {
              violation = { policy: e.originalPolicy, directive: e.effectiveDirective };
            });
            const img = new Image();
            img.onload = () => resolve({ image: "loaded", violation });
            img.onerror = () => setTimeout(() => resolve({ image: "blocked", violation }), 100);
            img.src = src;
          }),
        `${webBase}/cover.png`,
      );
      assert.deepEqual(result, { image: "blocked", violation: { policy: productionPolicy, directive: "img-src" } });
      assert.deepEqual(webHits, []);
      const evaluated = await s.run(() => {
        try {
          return String(window.eval("1 + 1"));
        } catch (error) {
          return error.name;
        }
      });
      assert.equal(evaluated, "EvalError");
    },
  ],
  [
    "commands answer JSON, raw bytes and error texts",
    async (s) => {
      const echo = await send(s, "echo", { a: [1, "é", null], b: { c: true } });
      assert.deepEqual(echo, { status: 200, type: "application/json", body: '{"a":[1,"é",null],"b":{"c":true}}' });
      const bytes = await send(s, "bytes");
      assert.deepEqual(bytes, { status: 200, type: "application/octet-stream", body: [0, 1, 2, 255, 123] });
      const fail = await send(s, "fail", { text: "not found: book 9" });
      assert.notEqual(fail.status, 200);
      assert.equal(fail.body, "not found: book 9");
      assert.equal((await send(s, "no_such_command")).body, "Command no_such_command not found");
      assert.equal((await send(s, "plugin:window|set_title", { title: "x" })).body, "plugin:window|set_title not allowed");
      assert.equal((await send(s, "plugin:updater|check")).body, "plugin:updater|check not allowed");
    },
  ],
  [
    "an event reaches the page's listener",
    async (s) => {
      const result = await nextEvent(s, "test-event", ["emit", { event: "test-event", payload: { n: 1, text: "é" } }]);
      assert.deepEqual(result, { payload: { n: 1, text: "é" }, answer: "null" });
    },
  ],
  [
    "ipc refuses other methods and other origins",
    async (s) => {
      const get = await inPage(s, () => fetch("ipc://localhost/echo").then((r) => r.status));
      assert.equal(get, 405);
      await send(s, "set_dialog_answer", { paths: null });
      // A sandboxed frame has an origin of its own ("null").
      await s.run(
        () =>
          new Promise((resolve) => {
            const frame = document.createElement("iframe");
            frame.id = "foreign";
            frame.sandbox = "allow-scripts";
            frame.srcdoc = "<p>foreign</p>";
            frame.onload = () => resolve(true);
            document.body.append(frame);
          }),
      );
      await s.switchToFrame(await s.findElement("#foreign"));
      let foreign;
      try {
        foreign = await s.run(() =>
          fetch("ipc://localhost/set_dialog_answer", { method: "POST", body: '{"paths":["/foreign"]}' }).then(
            (r) => `status ${r.status}`,
            () => "unreadable",
          ),
        );
      } finally {
        await s.switchToParentFrame();
      }
      await s.run(() => document.getElementById("foreign").remove());
      // The foreign call did not run: the dialogs still answer as the page set them.
      assert.equal((await send(s, "plugin:dialog|open", {})).body, "null");
      assert.ok(foreign === "status 403" || foreign === "unreadable", foreign);
    },
  ],
  [
    "asset: serves files of allowed folders only",
    async (s) => {
      const before = await inPage(s, (src) => loadImage(src), assetUrl(path.join(covers, "1 cover.png")));
      assert.equal(before, "blocked");
      assert.equal((await send(s, "allow_asset_folder", { path: covers })).status, 200);
      const results = await inPage(
        s,
        async (urls) => Promise.all(urls.map((u) => loadImage(u))),
        [
          assetUrl(path.join(covers, "1 cover.png")),
          assetUrl(path.join(outside, "secret.png")),
          assetUrl(path.join(covers, "..", "..", "outside", "secret.png")),
          assetUrl(path.join(covers, "link-out.png")),
        ],
      );
      assert.deepEqual(results, ["loaded", "blocked", "blocked", "blocked"]);
    },
  ],
  [
    "book: is answered by the application's handler",
    async (s) => {
      const results = await inPage(s, async (urls) => Promise.all(urls.map((u) => loadImage(u))), [
        "book://localhost/1/pixel.png",
        "book://localhost/1/missing.png",
      ]);
      assert.deepEqual(results, ["loaded", "blocked"]);
    },
  ],
  [
    "dialogs and the theme go through the framework commands",
    async (s) => {
      await send(s, "set_dialog_answer", { paths: ["/tmp/a.epub", "/tmp/b.pdf"] });
      const many = await send(s, "plugin:dialog|open", { options: { multiple: true } });
      const one = await send(s, "plugin:dialog|open", { options: { title: "Add books" } });
      const saved = await send(s, "plugin:dialog|save", { options: { defaultPath: "Dune.epub" } });
      await send(s, "set_dialog_answer", { paths: null });
      const cancelled = await send(s, "plugin:dialog|open", { options: {} });
      assert.deepEqual(
        [many.body, one.body, saved.body, cancelled.body],
        ['["/tmp/a.epub","/tmp/b.pdf"]', '"/tmp/a.epub"', '"/tmp/a.epub|Dune.epub"', "null"],
      );

      const dark = () => matchMedia("(prefers-color-scheme: dark)").matches;
      assert.equal(await s.run(dark), false);
      await send(s, "plugin:window|set_theme", { label: "main", value: "dark" });
      await s.waitFor(dark, { what: "the dark colour scheme" });
      await s.screenshot("window-dark");
      await send(s, "plugin:window|set_theme", { label: "main", value: null });
      await s.waitFor(() => !matchMedia("(prefers-color-scheme: dark)").matches, { what: "the desktop's scheme" });
    },
  ],
  [
    "navigation stays on the packed page; storage survives a reload",
    async (s) => {
      await s.run(() => localStorage.setItem("lekta.e2e", "kept"));
      await s.run((url) => {
        location.href = url;
      }, `${webBase}/elsewhere`);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await s.url(), "lekta://localhost/");
      assert.deepEqual(webHits, []);
      await s.refresh();
      await s.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the reload" });
      assert.equal(await s.run(() => localStorage.getItem("lekta.e2e")), "kept");
      // The web view keeps its storage under the user's data folder, never in the library.
      assert.ok((await stat(path.join(process.env.HOME, ".local/share/lekta-webview"))).isDirectory());
      const libraryFiles = await readdir(library, { recursive: true });
      assert.deepEqual(libraryFiles.filter((f) => /lekta-webview|localstorage|webkit|indexeddb/i.test(f)), []);
    },
  ],
  [
    "the top level never leaves the page, not even for about:blank; frames may",
    async (s) => {
      // A frame of the page may show about:blank and a srcdoc document, as the reader's does.
      const framed = await s.run(
        () =>
          new Promise((resolve) => {
            const frame = document.createElement("iframe");
            frame.id = "e2e-blank";
            frame.onload = () => resolve(frame.contentWindow.location.href);
            frame.src = "about:blank";
            document.body.append(frame);
          }),
      );
      assert.equal(framed, "about:blank");
      await s.run(() => document.getElementById("e2e-blank").remove());
      for (const target of ["about:blank", "about:srcdoc", "book://localhost/1/pixel.png"]) {
        await s.run((url) => {
          location.href = url;
        }, target);
        await new Promise((resolve) => setTimeout(resolve, 700));
        await s.waitFor(() => document.readyState === "complete" && !!window.__lekta_native, { what: "the page" });
        assert.equal(await s.url(), "lekta://localhost/", target);
      }
      // The page answers commands as before.
      assert.equal((await send(s, "echo", { a: 1 })).body, '{"a":1}');
    },
  ],
  [
    "new windows and permission requests are refused",
    async (s) => {
      const result = await s.run(async () => ({
        opened: window.open("lekta://localhost/") === null ? "refused" : "opened",
        notifications: await Notification.requestPermission(),
      }));
      assert.deepEqual(result, { opened: "refused", notifications: "denied" });
    },
  ],
  [
    "files dragged from another program reach the page as drag-and-drop events",
    async (s) => {
      await s.run(() => {
        window.__drops = [];
        const registry = window.__lekta_native;
        const original = registry.emit;
        registry.emit = (name, payload) => {
          if (name === "lekta://drag-drop") window.__drops.push(payload);
          return original(name, payload);
        };
      });
      const rect = await s.windowRect();
      const source = { x: rect.x + rect.width + 40, y: rect.y + 100 };
      const files = [path.join(library, "Book one.epub"), path.join(outside, "é.pdf")];
      const child = spawn(
        process.env.LEKTA_E2E_DRAG_SOURCE,
        [`${source.x}`, `${source.y}`, ...files.map((f) => `file://${encodeURI(f)}`)],
        { stdio: ["ignore", "pipe", "inherit"] },
      );
      try {
        await new Promise((resolve, reject) => {
          child.stdout.on("data", (d) => String(d).includes("ready") && resolve());
          child.once("exit", () => reject(new Error("the drag source ended")));
        });
        const from = [source.x + 100, source.y + 100];
        const inside = [rect.x + 600, rect.y + 400];
        const to = ([x, y]) => ["mousemove", `${x}`, `${y}`, "sleep", "0.3"];
        execFileSync("xdotool", [
          ...to(from), "mousedown", "1", "sleep", "0.3",
          ...to([from[0] - 10, from[1] + 5]), ...to([from[0] - 30, from[1] + 10]),
          ...to([inside[0] + 40, inside[1]]), ...to(inside), // over the window
          ...to(from), // out again
          ...to([inside[0] + 40, inside[1]]), ...to(inside),
          "mouseup", "1", "sleep", "0.5",
        ]);
        const drops = await s.waitFor(() => window.__drops.at(-1)?.type === "drop" && window.__drops, {
          what: "the drop",
        });
        assert.deepEqual(drops, [
          { type: "enter" },
          { type: "leave" },
          { type: "enter" },
          { type: "drop", paths: files },
        ]);
        assert.equal(await s.url(), "lekta://localhost/");
      } finally {
        child.kill();
      }
    },
  ],
  [
    "a press on a drag region moves the window, a press on a button inside does not",
    async (s) => {
      await s.run(() => {
        const bar = document.createElement("header");
        bar.setAttribute("data-drag-region", "");
        bar.style.cssText = "position:fixed;left:0;top:0;width:400px;height:60px;z-index:2147483647";
        bar.innerHTML = '<button style="position:absolute;left:300px;top:10px;width:80px;height:40px">Add</button>';
        bar.id = "e2e-drag-bar";
        document.body.append(bar);
      });
      // Real pointer events through the X server, as a person's mouse makes them.
      const drag = (x, y, dx, dy) =>
        execFileSync("xdotool", [
          "mousemove", `${x}`, `${y}`, "sleep", "0.3", "mousedown", "1", "sleep", "0.5",
          "mousemove", `${x + dx / 2}`, `${y + dy / 2}`, "sleep", "0.2",
          "mousemove", `${x + dx}`, `${y + dy}`, "sleep", "0.3", "mouseup", "1", "sleep", "0.3",
        ]);
      // Above the page's own drag regions, so each press lands where the test means it to.
      const hits = await s.run(() => [document.elementFromPoint(100, 30)?.id, document.elementFromPoint(340, 30)?.tagName]);
      assert.deepEqual(hits, ["e2e-drag-bar", "BUTTON"]);
      const start = await s.windowRect();
      drag(start.x + 100, start.y + 30, 150, 80);
      const moved = await s.windowRect();
      assert.deepEqual([moved.x - start.x, moved.y - start.y], [150, 80]);
      drag(moved.x + 340, moved.y + 30, 150, 80);
      const still = await s.windowRect();
      assert.deepEqual([still.x, still.y], [moved.x, moved.y]);
      await s.run(() => document.getElementById("e2e-drag-bar").remove());
    },
  ],
  [
    "the desktop's file choosers answer what the user picks",
    async (s) => {
      await send(s, "use_native_dialogs");
      // The page waits for the chooser while a person (xdotool) works it.
      const choose = async (name, options, keys) => {
        await inPage(s, (n, a) => ((window.__chooser = command(n, a)), true), name, { options });
        const id = String(
          execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", `^${options.title}$`]),
        ).trim();
        execFileSync("xdotool", ["windowfocus", id, "sleep", "0.5"]);
        // "type" takes every argument after it as text: one xdotool call per input.
        for (const input of keys) {
          execFileSync("xdotool", input);
          execFileSync("sleep", ["0.5"]);
        }
        return s.run(() => window.__chooser.then((answer) => answer.body));
      };
      const picked = path.join(outside, "secret.png");
      const saved = path.join(outside, "Dune.epub");
      const enter = ["key", "Return"];
      const filters = [{ name: "Images", extensions: ["png"] }];
      assert.equal(
        // The location field is opened first and given a moment: a path typed while the chooser is
        // still loading its folder can reach the field's completion before it has a list, and
        // GTK then drops the keys.
        await choose("plugin:dialog|open", { title: "Add books", filters }, [["key", "ctrl+l", "sleep", "1.5"], ["type", "--delay", "30", picked], enter]),
        JSON.stringify(picked),
      );
      assert.equal(await choose("plugin:dialog|save", { title: "Save a copy", defaultPath: saved }, [enter]), JSON.stringify(saved));
      assert.equal(await choose("plugin:dialog|open", { title: "Save copies to", directory: true }, [["key", "Escape"]]), "null");
    },
  ],
  [
    "the window opens at 1240 x 800 and stops at 820 x 520",
    async (s) => {
      const opened = await s.windowRect();
      assert.deepEqual([opened.width, opened.height], [1240, 800]);
      await s.screenshot("window");
      await s.setWindowRect({ width: 500, height: 300 });
      const smallest = await s.windowRect();
      assert.deepEqual([smallest.width, smallest.height], [820, 520]);
      await s.setWindowRect({ width: 1000, height: 700 });
      const resized = await s.windowRect();
      assert.deepEqual([resized.width, resized.height], [1000, 700]);
    },
  ],
]);
web.close();
