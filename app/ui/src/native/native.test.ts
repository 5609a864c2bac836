import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  convertFileSrc,
  dragDropEvent,
  dragRegionOf,
  invoke,
  listen,
  onDragDrop,
  openDialog,
  saveDialog,
  setTheme,
  type DragDropEvent,
} from "./index";

type Sent = { url: string; method: string; body: unknown };

let sent: Sent[];
let answer: () => Response;

beforeEach(() => {
  sent = [];
  answer = () => new Response("null", { status: 200, headers: { "Content-Type": "application/json" } });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, method: init.method ?? "GET", body: JSON.parse(String(init.body)) });
      return answer();
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.innerHTML = "";
});

describe("invoke", () => {
  it("POSTs the arguments as JSON to the command's ipc address", async () => {
    await invoke("set_starred", { id: 3, starred: true });
    await invoke("plugin:window|set_theme", { value: null });
    expect(sent).toEqual([
      { url: "ipc://localhost/set_starred", method: "POST", body: { id: 3, starred: true } },
      { url: "ipc://localhost/plugin%3Awindow%7Cset_theme", method: "POST", body: { value: null } },
    ]);
  });

  it("sends an empty object for a command without arguments", async () => {
    await invoke("facets");
    expect(sent[0].body).toEqual({});
  });

  it.each([
    ["a JSON value", "application/json", '{"a":[1,2]}', { a: [1, 2] }],
    ["JSON null", "application/json", "null", null],
    ["raw bytes", "application/octet-stream", new Uint8Array([0, 1, 255]), new Uint8Array([0, 1, 255])],
  ])("resolves with %s", async (_, type, body, expected) => {
    answer = () => new Response(body, { status: 200, headers: { "Content-Type": type } });
    await expect(invoke("x")).resolves.toEqual(expected);
  });

  it("resolves with the value of a gzip-compressed JSON answer", async () => {
    const value = { books: [{ id: 1, title: "Ærø" }] };
    answer = () =>
      new Response(new Response(JSON.stringify(value)).body!.pipeThrough(new CompressionStream("gzip")), {
        status: 200,
        headers: { "Content-Type": "application/json", "Content-Encoding": "gzip" },
      });
    await expect(invoke("list_books")).resolves.toEqual(value);
  });

  it.each([400, 403, 404, 500])("rejects with the body text of a %i answer", async (status) => {
    answer = () => new Response("not found: book 9", { status, headers: { "Content-Type": "text/plain" } });
    await expect(invoke("get_book", { id: 9 })).rejects.toBe("not found: book 9");
  });

  it("rejects with a text when the request cannot be made", async () => {
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("Load failed")));
    await expect(invoke("x")).rejects.toBe("Load failed");
  });
});

describe("framework commands", () => {
  it("asks for dialogs with their options and passes the answer on", async () => {
    answer = () => new Response('["/a.epub","/b.pdf"]', { headers: { "Content-Type": "application/json" } });
    const filters = [{ name: "Ebooks", extensions: ["epub", "pdf"] }];
    await expect(openDialog({ multiple: true, filters })).resolves.toEqual(["/a.epub", "/b.pdf"]);
    answer = () => new Response("null", { headers: { "Content-Type": "application/json" } });
    await expect(saveDialog({ title: "Save a copy", defaultPath: "Book.epub" })).resolves.toBeNull();
    expect(sent).toEqual([
      { url: "ipc://localhost/plugin%3Adialog%7Copen", method: "POST", body: { options: { multiple: true, filters } } },
      {
        url: "ipc://localhost/plugin%3Adialog%7Csave",
        method: "POST",
        body: { options: { title: "Save a copy", defaultPath: "Book.epub" } },
      },
    ]);
  });

  it.each(["light", "dark", null] as const)("sets the window theme %s", async (theme) => {
    await expect(setTheme(theme)).resolves.toBeUndefined();
    expect(sent).toEqual([
      { url: "ipc://localhost/plugin%3Awindow%7Cset_theme", method: "POST", body: { label: "main", value: theme } },
    ]);
  });

  it("rejects a refused theme with the native text", async () => {
    answer = () => new Response("plugin:window|set_theme not allowed", { status: 400 });
    await expect(setTheme("dark")).rejects.toBe("plugin:window|set_theme not allowed");
  });
});

describe("events", () => {
  const emit = (name: string, payload: unknown) => window.__lekta_native!.emit(name, payload);

  it("delivers an event to every listener of its name until it unlistens", async () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = await listen("sync", (p) => first.push(p));
    const stopSecond = await listen("sync", (p) => second.push(p));
    emit("sync", { changed: true });
    emit("backup-progress", { done: 1, total: 2 });
    stopFirst();
    emit("sync", { changed: false });
    stopSecond();
    emit("sync", { changed: null });
    expect(first).toEqual([{ changed: true }]);
    expect(second).toEqual([{ changed: true }, { changed: false }]);
  });

  it("keeps delivering when one listener throws", async () => {
    const seen: unknown[] = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const stops = [
      await listen("e", () => {
        throw new Error("broken");
      }),
      await listen("e", (p) => seen.push(p)),
    ];
    emit("e", 1);
    stops.forEach((stop) => stop());
    expect(seen).toEqual([1]);
    expect(errors).toHaveBeenCalledOnce();
  });

  it("hands file drag-and-drop events to onDragDrop", async () => {
    const events: DragDropEvent[] = [];
    const stop = await onDragDrop((e) => events.push(e));
    emit(dragDropEvent, { type: "enter" });
    emit(dragDropEvent, { type: "drop", paths: ["/home/a/Book one.epub"] });
    stop();
    emit(dragDropEvent, { type: "leave" });
    expect(events).toEqual([{ type: "enter" }, { type: "drop", paths: ["/home/a/Book one.epub"] }]);
  });
});

describe("convertFileSrc", () => {
  it("encodes the whole path as one segment", () => {
    expect(convertFileSrc("/home/a/Lekta Library/covers/1 #2.jpg")).toBe(
      "asset://localhost/%2Fhome%2Fa%2FLekta%20Library%2Fcovers%2F1%20%232.jpg",
    );
    expect(convertFileSrc("", "book")).toBe("book://localhost/");
  });
});

describe("drag regions", () => {
  function page(): Record<string, Element> {
    document.body.innerHTML = `
      <header data-drag-region id="bar">
        <span id="title">Library</span>
        <button id="add"><span id="add-label">Add books</span></button>
        <input id="search" />
        <a href="#" id="link">Help</a>
        <button data-drag-region id="marked">Marked</button>
      </header>
      <main id="outside"><span id="text">Text</span></main>`;
    return Object.fromEntries([...document.querySelectorAll("[id]")].map((e) => [e.id, e]));
  }

  it.each([
    ["the region itself", "bar", "bar"],
    ["plain text inside it", "title", "bar"],
    ["a button inside it", "add", null],
    ["the label of a button inside it", "add-label", null],
    ["a form control inside it", "search", null],
    ["a link inside it", "link", null],
    ["a control marked itself", "marked", "marked"],
    ["text outside any region", "text", null],
  ])("a press on %s drags %s", (_, target, region) => {
    const elements = page();
    expect(dragRegionOf(elements[target])).toBe(region ? elements[region] : null);
  });

  function mouse(type: string, target: Element, init: MouseEventInit): void {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, ...init }));
  }

  it("moves the window once the held button moves, and toggles maximisation on a double click", async () => {
    const elements = page();
    mouse("mousedown", elements.title, { button: 0, detail: 1, buttons: 1 });
    mouse("mousemove", elements.title, { buttons: 1 });
    mouse("mousemove", elements.title, { buttons: 1 });
    mouse("mouseup", elements.title, { button: 0, detail: 1 });
    mouse("mousedown", elements.title, { button: 0, detail: 2, buttons: 1 });
    await vi.waitFor(() => expect(sent).toHaveLength(2));
    expect(sent.map((s) => [s.url, s.body])).toEqual([
      ["ipc://localhost/plugin%3Awindow%7Cstart_dragging", { label: "main" }],
      ["ipc://localhost/plugin%3Awindow%7Cinternal_toggle_maximize", { label: "main" }],
    ]);
  });

  // Each row: what happens, the pressed element and button, whether the button is let go
  // before the pointer moves, and the buttons held while it moves.
  it.each([
    ["a click without motion", "title", 0, true, null],
    ["a motion after the button was let go", "title", 0, true, 0],
    ["a motion without the button held", "title", 0, false, 0],
    ["the right button", "title", 2, false, 2],
    ["a press on a button in the region", "add", 0, false, 1],
    ["a press outside any region", "text", 0, false, 1],
  ] as const)("sends nothing for %s", async (_, target, button, release, movingButtons) => {
    const element = page()[target];
    mouse("mousedown", element, { button, detail: 1, buttons: button === 0 ? 1 : 2 });
    if (release) mouse("mouseup", element, { button, detail: 1 });
    if (movingButtons !== null) mouse("mousemove", element, { buttons: movingButtons });
    mouse("mousemove", element, { buttons: 1 });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(sent).toEqual([]);
  });
});
