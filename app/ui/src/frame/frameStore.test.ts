import { afterEach, describe, expect, it, vi } from "vitest";
import type { Book } from "../api";
import { deferred, makeBook } from "../library/testing";
import { FrameStore, layoutKey } from "./frameStore";
import { fakeApi, memoryStorage, settle, startedFrame } from "./testing";

afterEach(() => {
  vi.useRealTimers();
});

const library = () => ({
  books: [
    makeBook({ id: 1, title: "One", status: "want_to_read" }),
    makeBook({ id: 2, title: "Two", series: "Earthsea", status: "finished" }),
    makeBook({ id: 3, title: "Three", tags: ["Old"] }),
  ],
  collections: [{ id: 5, name: "Desk", book_ids: [1] }],
});

const bookOf = (frame: FrameStore, id: number): Book => frame.getState().books.find((b) => b.id === id)!;

describe("start", () => {
  it("loads the three lists together and keeps a failure for the empty state", async () => {
    const { api } = fakeApi(library(), { seriesMarks: () => Promise.reject("database error: disk I/O error") });
    const frame = new FrameStore(api, false, () => memoryStorage());
    frame.start();
    expect(frame.getState().loading).toBe(true);
    await settle();
    expect(frame.getState()).toMatchObject({ loading: false, loadFailed: true, error: "database error: disk I/O error", books: [] });
  });

  it("falls back to the grid with a notice when the layout cannot be read", async () => {
    const storage = memoryStorage();
    const broken = { ...storage, getItem: () => { throw new Error("SecurityError: denied"); } };
    const frame = new FrameStore(fakeApi(library()).api, false, () => broken);
    frame.start();
    expect(frame.getState().layout).toBe("grid");
    expect(frame.getState().preferenceNotice).toBe(
      "Using the usual view because your display preferences could not be read: SecurityError: denied",
    );
    frame.setLayout("list");
    expect(frame.getState()).toMatchObject({ layout: "list", preferenceNotice: null });
    expect(storage.data[layoutKey]).toBe("list");
  });

  it("keeps a new layout that cannot be stored, with a notice", async () => {
    const full = { getItem: () => "list", setItem: () => { throw new Error("QuotaExceededError"); } };
    const frame = new FrameStore(fakeApi(library()).api, false, () => full);
    frame.start();
    expect(frame.getState().layout).toBe("list");
    frame.setLayout("grid");
    expect(frame.getState()).toMatchObject({
      layout: "grid",
      preferenceNotice: "The layout changed, but could not be remembered: QuotaExceededError",
    });
  });
});

describe("command queue and optimistic changes", () => {
  it("sends two quick stars in click order, the second after the first answered", async () => {
    const first = deferred();
    const { frame, calls } = await startedFrame(library(), {
      setStarred: (id: number) => (id === 1 ? first.promise : Promise.resolve(null)),
    });
    frame.star(bookOf(frame, 1));
    frame.star(bookOf(frame, 3));
    expect([bookOf(frame, 1).starred, bookOf(frame, 3).starred]).toEqual([true, true]);
    await settle();
    expect(calls).toEqual(["set_starred [1,true]"]);
    first.resolve(null);
    await settle();
    expect(calls).toEqual(["set_starred [1,true]", "set_starred [3,true]"]);
  });

  it("reloads at the failure's place in the queue, before later changes are sent", async () => {
    const status = deferred();
    let native = library();
    const { frame, calls } = await startedFrame(native, {
      setStatus: () => status.promise,
      listBooks: () => Promise.resolve(native.books),
    });
    frame.setStatus(bookOf(frame, 1), "reading");
    frame.star(bookOf(frame, 2));
    frame.setRating(bookOf(frame, 3), 4);
    expect(bookOf(frame, 1).status).toBe("reading");
    native = { ...native, books: native.books.map((b) => (b.id === 3 ? { ...b, title: "x", rating: 1 } : b)) };
    status.reject("not found: book 1");
    await settle();
    expect(calls.slice(0, 4)).toEqual(['set_status [1,"reading"]', "list_books", "series_marks", "list_collections"]);
    expect(calls.slice(4)).toEqual(["set_starred [2,true]", "set_rating [3,4]"]);
    expect(frame.getState().error).toBe("not found: book 1");
    // The reload showed the native state of its moment: the rollback of the status and of
    // the two later local changes.
    expect(bookOf(frame, 1).status).toBe("want_to_read");
    expect(bookOf(frame, 3).rating).toBe(1);
  });

  it("shows both texts when the reload after a failed command fails too", async () => {
    let lists = 0;
    const { frame } = await startedFrame(library(), {
      setStarred: () => Promise.reject("database error: locked"),
      listBooks: () =>
        lists++ === 0 ? Promise.resolve(library().books) : Promise.reject("poisoned lock: another task failed inside"),
    });
    frame.star(bookOf(frame, 1));
    await settle();
    expect(frame.getState().error).toBe("database error: locked\npoisoned lock: another task failed inside");
  });

  it("refuses optimistic changes while an action runs, and before the first load ends", async () => {
    const dialog = deferred<string[] | null>();
    const { frame, calls } = await startedFrame(library(), { openDialog: () => dialog.promise });
    void frame.addBooks();
    await settle();
    expect(frame.star(bookOf(frame, 1))).toBe(false);
    expect(bookOf(frame, 1).starred).toBe(false);
    expect(frame.getState().actionRunning).toBe(true);
    dialog.resolve(null);
    await settle();
    expect(calls).toEqual(['open_dialog [{"multiple":true,"filters":[{"name":"Ebooks","extensions":["epub","pdf","cbz","cbr","mobi","azw3","txt"]}]}]']);
    expect(frame.getState().actionRunning).toBe(false);

    const loading = new FrameStore(fakeApi(library(), { listBooks: () => new Promise(() => {}) }).api, false, () => memoryStorage());
    loading.start();
    expect(loading.star(makeBook({ id: 1 }))).toBe(false);
  });

  it("waits for queued commands before an action and remembers a sync reload until it ends", async () => {
    const star = deferred();
    const imported = deferred();
    let onSync: (status: unknown, changed: boolean) => void = () => {};
    const { api, calls } = fakeApi(library(), {
      setStarred: () => star.promise,
      openDialog: () => Promise.resolve(["/a.epub"]),
      importBook: () => imported.promise,
      onSync: (handler: typeof onSync) => ((onSync = handler), Promise.resolve(() => {})),
    });
    const frame = new FrameStore(api, false, () => memoryStorage());
    frame.start();
    await settle();
    calls.length = 0;
    frame.star(bookOf(frame, 1));
    void frame.addBooks();
    await settle();
    expect(calls).toEqual(["set_starred [1,true]"]);
    star.resolve(null);
    await settle();
    expect(calls.at(-1)).toBe('import_book ["/a.epub"]');
    for (const at of [1, 2, 3]) onSync({ state: "done", at, note: null }, true);
    await settle();
    expect(calls.filter((c) => c === "list_books")).toEqual([]);
    expect(frame.getState().sync).toEqual({ state: "done", at: 3, note: null });
    imported.resolve({ created: true, warnings: [] });
    await settle();
    // The import's own reload, then one for the three events.
    expect(calls.filter((c) => c === "list_books")).toHaveLength(2);
    expect(frame.getState().message).toBe("Added 1 of 1 file.");
  });
});

describe("selection", () => {
  const ten = () => ({ books: Array.from({ length: 10 }, (_, i) => makeBook({ id: i + 1, title: `B${String(i + 1).padStart(2, "0")}` })) });
  const selected = (frame: FrameStore) => [...frame.getState().selection].sort((a, b) => a - b);

  it("adds a Shift range from the anchor backwards and never removes", async () => {
    const { frame } = await startedFrame(ten());
    frame.setSort("title");
    frame.clickCard(bookOf(frame, 9), { toggle: true, range: false });
    frame.clickCard(bookOf(frame, 1), { toggle: true, range: false });
    frame.clickCard(bookOf(frame, 9), { toggle: true, range: false });
    expect(selected(frame)).toEqual([1]);
    frame.checkCard(bookOf(frame, 3), true);
    expect(selected(frame)).toEqual([1, 3, 4, 5, 6, 7, 8, 9]);
    expect(frame.getState().anchor).toBe(9);
  });

  it("toggles and anchors when the anchor is not shown; a plain click opens", async () => {
    const { frame } = await startedFrame(ten());
    frame.clickCard(bookOf(frame, 2), { toggle: false, range: false });
    expect(frame.getState()).toMatchObject({ openBook: 2, anchor: 2 });
    expect(frame.getState().detailsRow).toEqual(frame.shownBooks().map((b) => b.id));
    frame.setSearch("B05");
    frame.clickCard(bookOf(frame, 5), { toggle: false, range: true });
    expect(selected(frame)).toEqual([5]);
    expect(frame.getState()).toMatchObject({ anchor: 5, openBook: null });
    // While selecting, a plain click selects too.
    frame.setSearch("");
    frame.clickCard(bookOf(frame, 7), { toggle: false, range: false });
    expect(selected(frame)).toEqual([5, 7]);
  });

  it("⌘A adds the shown books; choosing a view empties the selection and a series view sorts by series", async () => {
    const { frame } = await startedFrame(library());
    frame.checkCard(bookOf(frame, 1), false);
    frame.setSearch("t");
    frame.selectAll();
    expect(selected(frame)).toEqual([1, 2, 3]);
    frame.chooseView({ kind: "series", name: "earthsea" });
    expect(frame.getState()).toMatchObject({ sort: "series", search: "" });
    expect(selected(frame)).toEqual([]);
    frame.chooseView({ kind: "starred" });
    expect(frame.getState().sort).toBe("series");
  });

  it("picks an unfinished book, or any when all are finished", async () => {
    const { frame } = await startedFrame({ books: [makeBook({ id: 1, status: "finished" }), makeBook({ id: 2, status: "finished" })] });
    const random = vi.spyOn(Math, "random").mockReturnValue(0.99);
    // Shown under "recent" with equal times: 2, then 1.
    frame.pick();
    expect(frame.getState().openBook).toBe(1);
    frame.pick();
    expect(frame.getState().openBook).toBe(2);
    random.mockRestore();
  });
});

describe("toasts and Undo", () => {
  it("offers Undo for 15 seconds after a removal and brings the books back", async () => {
    const { frame, calls } = await startedFrame(library());
    vi.useFakeTimers();
    frame.checkCard(bookOf(frame, 1), false);
    frame.checkCard(bookOf(frame, 3), false);
    await frame.removeSelected();
    expect(frame.getState()).toMatchObject({
      message: "Removed 2 books from the library. No files were deleted.",
      undo: ["uuid-1", "uuid-3"],
      collections: [{ id: 5, name: "Desk", book_ids: [] }],
    });
    expect(frame.getState().books.map((b) => b.id)).toEqual([2]);
    vi.advanceTimersByTime(14_900);
    expect(frame.getState().undo).not.toBeNull();
    frame.undoRemoval();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toContain('restore_books [["uuid-1","uuid-3"]]');
    expect(frame.getState()).toMatchObject({ message: "2 books are back.", undo: null, actionRunning: false });
    expect(frame.getState().books.map((b) => b.id)).toEqual([1, 2, 3]);
    vi.advanceTimersByTime(5_999);
    expect(frame.getState().message).toBe("2 books are back.");
    vi.advanceTimersByTime(1);
    expect(frame.getState().message).toBeNull();
  });

  it("clears the Undo offer after 15 seconds; a message with warnings stays", async () => {
    const { frame } = await startedFrame(library(), { openDialog: () => Promise.resolve("/x.epub"),
      importBook: () => Promise.resolve({ created: false, warnings: ["no cover"] }) });
    vi.useFakeTimers();
    frame.checkCard(bookOf(frame, 1), false);
    await frame.removeSelected();
    vi.advanceTimersByTime(15_000);
    expect(frame.getState()).toMatchObject({ message: null, undo: null });

    await frame.addBooks();
    expect(frame.getState()).toMatchObject({ message: "Added 0 of 1 file. 1 was already in your library.", warnings: ["no cover"] });
    vi.advanceTimersByTime(60_000);
    expect(frame.getState().message).not.toBeNull();
    frame.dismissMessage();
    expect(frame.getState()).toMatchObject({ message: null, warnings: [] });
  });
});

describe("adding books", () => {
  it("imports dropped book files and warns about the others after the import", async () => {
    const { frame, calls } = await startedFrame(library(), { importBook: () => Promise.reject("unsupported format: txt") });
    frame.dropFiles(["/in/a.EPUB", "/in/notes.zip"]);
    await settle();
    expect(calls[0]).toBe('import_book ["/in/a.EPUB"]');
    expect(frame.getState()).toMatchObject({
      message: "Added 0 of 1 file.",
      error: "/in/a.EPUB: unsupported format: txt",
      warnings: ["1 dropped item is not a supported ebook file."],
    });
  });

  it("ignores a drop while a dialog is open or an action runs", async () => {
    const dialog = deferred<null>();
    const { frame, calls } = await startedFrame(library(), { openDialog: () => dialog.promise });
    frame.openBulkDialog("tags");
    frame.dropFiles(["/a.epub"]);
    frame.closeBulkDialog();
    void frame.addBooks();
    await settle();
    frame.dropFiles(["/b.epub"]);
    dialog.resolve(null);
    await settle();
    expect(calls.filter((c) => c.startsWith("import_book"))).toEqual([]);
    expect(frame.getState()).toMatchObject({ message: null, error: null, warnings: [] });
  });
});

describe("flows", () => {
  it("bulk edits the selection at once and shows the notice after success", async () => {
    const { frame, calls } = await startedFrame(library());
    frame.checkCard(bookOf(frame, 2), false);
    frame.checkCard(bookOf(frame, 3), false);
    frame.bulkEdit({ add_to_collection: 5 }, 'Added 2 books to "Desk".');
    expect(frame.getState().collections[0].book_ids).toEqual([1, 2, 3]);
    expect(frame.getState().message).toBeNull();
    await settle();
    expect(calls).toEqual(['edit_books [[2,3],{"add_to_collection":5}]']);
    expect(frame.getState().message).toBe('Added 2 books to "Desk".');
  });

  it("applies tags only after the command answered and leaves failures to the dialog", async () => {
    const edit = deferred();
    const { frame } = await startedFrame(library(), { editBooks: () => edit.promise });
    frame.checkCard(bookOf(frame, 3), false);
    const saving = frame.saveTags({ add_tags: ["new"], remove_tags: ["old"] });
    await settle();
    expect(bookOf(frame, 3).metadata.tags).toEqual(["Old"]);
    edit.resolve(null);
    await saving;
    expect(bookOf(frame, 3).metadata.tags).toEqual(["new"]);
    expect(frame.getState().message).toBe("Updated tags on 1 book.");

    const failing = await startedFrame(library(), { editBooks: () => Promise.reject("database error: full") });
    failing.frame.checkCard(bookOf(failing.frame, 3), false);
    await expect(failing.frame.saveTags({ add_tags: ["x"] })).rejects.toBe("database error: full");
    expect(failing.frame.getState().error).toBeNull();
  });

  it("series: takes another book's writing, reads a comma, refuses a negative position", async () => {
    const { frame, calls } = await startedFrame(library());
    frame.setSeries(bookOf(frame, 1), "  EARTHSEA ", "2,5");
    expect(bookOf(frame, 1).metadata).toMatchObject({ series: "Earthsea", series_index: 2.5 });
    frame.setSeries(bookOf(frame, 3), "", "4");
    frame.setSeries(bookOf(frame, 2), "Earthsea", "-1");
    await settle();
    expect(calls).toEqual(['set_series [1,"Earthsea",2.5]', "set_series [3,null,null]"]);
    expect(frame.getState().error).toBe('"-1" is not a position in a series. Use a number such as 2 or 2.5.');
  });

  it("a saved place of an unstarted book also sets it to reading, and a failure does not reload", async () => {
    const { frame, calls } = await startedFrame(library(), { setPosition: () => Promise.reject("io error: full") });
    const place = { chapter: "c1.xhtml", offset: 10, progress: 0.5 };
    frame.savePlace(1, place);
    frame.savePlace(2, place);
    await settle();
    expect(calls).toEqual([
      'set_position [1,{"chapter":"c1.xhtml","offset":10,"progress":0.5}]',
      'set_status [1,"reading"]',
      'set_position [2,{"chapter":"c1.xhtml","offset":10,"progress":0.5}]',
    ]);
    expect(bookOf(frame, 2).status).toBe("finished");
    expect(frame.getState().error).toBe('Your place in "Two" was not saved: io error: full');
  });

  it("marks a series: the new mark replaces every mark of that name and moves to the end", async () => {
    const { frame, calls } = await startedFrame({
      ...library(),
      marks: [
        { name: "earthsea", starred: false, status: "reading" },
        { name: "Dune", starred: true, status: "none" },
      ],
    });
    frame.starSeries("Earthsea");
    expect(frame.getState().marks).toEqual([
      { name: "Dune", starred: true, status: "none" },
      { name: "earthsea", starred: true, status: "reading" },
    ]);
    frame.planSeries("Foundation", "want_to_read");
    await settle();
    expect(calls).toEqual(['mark_series ["earthsea",true,"reading"]', 'mark_series ["Foundation",false,"want_to_read"]']);
  });

  it("saving a collection shows its view; deleting it returns to all books", async () => {
    const { frame } = await startedFrame(library(), {
      saveCollection: () => Promise.resolve({ id: 9, name: "Weekend", book_ids: [2] }),
      deleteCollection: () => Promise.resolve(null),
    });
    frame.openCollectionEditor(null, [2]);
    await frame.saveCollection({ name: "Weekend", book_ids: [2] });
    expect(frame.getState().view).toEqual({ kind: "collection", id: 9 });
    expect(frame.getState().collections.map((c) => c.id)).toEqual([5, 9]);
    frame.openCollectionEditor(frame.getState().collections[1]);
    await frame.deleteCollection();
    expect(frame.getState().view).toEqual({ kind: "all" });
    expect(frame.getState().collections.map((c) => c.id)).toEqual([5]);
    frame.openCollectionEditor(null);
    await expect(frame.deleteCollection()).rejects.toBe("No collection selected");
  });
});

describe("account-driven work", () => {
  const plan = { until: 1, ends: false, late: false };
  it.each([
    ["nobody signed in", null, { billing: false }, 0],
    ["signed in on a billing server without a plan", { plan: null }, { billing: true }, 0],
    ["a plan on a billing server", { plan }, { billing: true }, 2],
    ["signed in on a server without billing", { plan: null }, { billing: false }, 2],
  ])("sync nudges at start and on focus, %s: %d", async (_name, account, server, nudges) => {
    const { calls } = fakeApi(library());
    const { api } = fakeApi(library(), {
      account: () => Promise.resolve(account && { email: "a@b.c", ...account }),
      server: () => Promise.resolve({ name: "Home", circles: 0, ...server }),
      syncNow: () => (calls.push("sync_now"), Promise.resolve(null)),
    });
    const frame = new FrameStore(api, false, () => memoryStorage());
    frame.start();
    await settle();
    window.dispatchEvent(new Event("focus"));
    expect(calls).toHaveLength(nudges);
    frame.dispose();
    window.dispatchEvent(new Event("focus"));
    expect(calls).toHaveLength(nudges);
  });

  it("stops the focus nudges when the account signs out and nudges at once when it is back", async () => {
    const { calls } = fakeApi(library());
    const account = { email: "a@b.c", plan: null, deletes: null, customer: false, devices: [] };
    const { api } = fakeApi(library(), {
      account: () => Promise.resolve(account),
      server: () => Promise.resolve({ name: "Home", billing: false, circles: 0 }),
      syncNow: () => (calls.push("sync_now"), Promise.reject("no round")),
    });
    const frame = new FrameStore(api, false, () => memoryStorage());
    frame.start();
    await settle();
    expect(calls).toEqual(["sync_now"]);
    frame.setAccount(null);
    window.dispatchEvent(new Event("focus"));
    expect(calls).toEqual(["sync_now"]);
    frame.setAccount(account);
    expect(calls).toEqual(["sync_now", "sync_now"]);
    window.dispatchEvent(new Event("focus"));
    expect(calls).toHaveLength(3);
    await settle();
    expect(frame.getState().error).toBeNull();
    frame.dispose();
  });

  it("polls circles every 120 seconds while available and leaves a circle view that is gone", async () => {
    vi.useFakeTimers();
    let listed = [{ id: "c1", name: "Family", kind: "family" }];
    const { api, calls } = fakeApi(library(), {
      account: () => Promise.resolve({ email: "a@b.c", plan: "family" }),
      server: () => Promise.resolve({ name: "Lekta", billing: true, circles: 1 }),
      circles: () => Promise.resolve({ circles: listed }),
    });
    const frame = new FrameStore(api, false, () => memoryStorage());
    frame.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(frame.getState().circles).toEqual(listed);
    frame.chooseView({ kind: "circle", id: "c1", circle: "family" });
    listed = [];
    await vi.advanceTimersByTimeAsync(119_000);
    expect(calls.filter((c) => c === "circles")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(calls.filter((c) => c === "circles")).toHaveLength(2);
    expect(frame.getState().view).toEqual({ kind: "all" });
    frame.dispose();
  });
});

describe("calibre import", () => {
  it("shows progress, sums up the report and reloads", async () => {
    let progress: (p: { done: number; total: number }) => void = () => {};
    const stopped = vi.fn();
    const report = deferred();
    const messages: (string | null)[] = [];
    const { frame, calls } = await startedFrame(library(), {
      openDialog: () => Promise.resolve("/home/me/Calibre Library"),
      onCalibreProgress: (handler: typeof progress) => ((progress = handler), Promise.resolve(stopped)),
      importCalibre: () => report.promise,
    });
    frame.subscribe(() => messages.push(frame.getState().message));
    const running = frame.importCalibre();
    await settle();
    progress({ done: 1, total: 2 });
    report.resolve({ books_seen: 2, books_created: 1, files_imported: 1, skipped_missing: 1, warnings: ["w"], errors: ["e1", "e2"] });
    await running;
    expect(calls.slice(0, 2)).toEqual(['open_dialog [{"directory":true,"title":"Select your Calibre library folder"}]', 'import_calibre ["/home/me/Calibre Library"]']);
    expect(calls).toContain("list_books");
    expect(stopped).toHaveBeenCalled();
    expect(messages).toContain("Reading your Calibre library...");
    expect(messages).toContain("Importing from Calibre: 1 of 2 books...");
    expect(frame.getState()).toMatchObject({
      message: "Calibre: 2 books found, 1 added to your library, 1 files processed, 1 books without files.",
      warnings: ["w"],
      error: "e1\ne2",
    });
  });

  it("shows a failure without a summary or a reload", async () => {
    const stopped = vi.fn();
    const { frame, calls } = await startedFrame(library(), {
      openDialog: () => Promise.resolve(["/tmp/empty"]),
      onCalibreProgress: () => Promise.resolve(stopped),
      importCalibre: () => Promise.reject("not found: no metadata.db in /tmp/empty"),
    });
    await frame.importCalibre();
    expect(stopped).toHaveBeenCalled();
    expect(calls).not.toContain("list_books");
    expect(frame.getState()).toMatchObject({ error: "not found: no metadata.db in /tmp/empty", message: "Reading your Calibre library..." });
  });
});
