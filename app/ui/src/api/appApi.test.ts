import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  setTheme: vi.fn(),
  onDragDrop: vi.fn(),
}));
vi.mock("../native", () => native);

type Api = typeof import("./appApi").appApi;
type LocalIds = typeof import("./localIds");

let appApi: Api;
let listBooksEarly: () => void;
let localIds: LocalIds;

beforeEach(async () => {
  // A fresh page: the borrowed-book ids start over.
  vi.resetModules();
  ({ appApi, listBooksEarly } = await import("./appApi"));
  localIds = await import("./localIds");
  native.invoke.mockReset().mockResolvedValue(null);
  native.listen.mockReset();
  native.setTheme.mockReset().mockResolvedValue(undefined);
  native.onDragDrop.mockReset();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

function sent(): [string, Record<string, unknown>][] {
  return native.invoke.mock.calls.map(([command, args]) => [command, JSON.parse(JSON.stringify(args))]);
}

// Each row: method, its arguments, and the command with the argument object it must send.
const plainCommands: [keyof Api, unknown[], string, Record<string, unknown>][] = [
  ["listBooks", [{ starred_only: true }], "list_books", { filter: { starred_only: true } }],
  ["facets", [], "facets", {}],
  ["seriesMarks", [], "series_marks", {}],
  ["collections", [], "list_collections", {}],
  ["saveCollection", [3, { name: "N", book_ids: [1] }], "save_collection", { id: 3, details: { name: "N", book_ids: [1] } }],
  ["deleteCollection", [3], "delete_collection", { id: 3 }],
  ["editBooks", [[1, 2], { starred: true }], "edit_books", { ids: [1, 2], edit: { starred: true } }],
  ["removeBooks", [[4]], "remove_books", { ids: [4] }],
  ["removedBooks", [], "removed_books", {}],
  ["restoreBooks", [["u1"]], "restore_books", { uuids: ["u1"] }],
  ["updateDetails", [5, { rating: 2 }], "update_book_details", { id: 5, details: { rating: 2 } }],
  ["importBook", ["/a.epub"], "import_book", { path: "/a.epub" }],
  ["importCalibre", ["/cal"], "import_calibre", { path: "/cal" }],
  ["setStarred", [5, true], "set_starred", { id: 5, starred: true }],
  ["setStatus", [5, "reading"], "set_status", { id: 5, status: "reading" }],
  ["setRating", [5, 4], "set_rating", { id: 5, rating: 4 }],
  ["setPosition", [5, { chapter: "c.xhtml", offset: 9, progress: 0.5 }], "set_position", { id: 5, position: { chapter: "c.xhtml", offset: 9, progress: 0.5 } }],
  ["readBookFile", [7, "OEBPS/ch1.xhtml"], "read_book_file", { fileId: 7, path: "OEBPS/ch1.xhtml" }],
  ["openLink", ["https://x"], "open_link", { url: "https://x" }],
  ["setSeries", [5, "Dune", 2], "set_series", { id: 5, series: "Dune", position: 2 }],
  ["markSeries", ["Dune", true, "finished"], "mark_series", { name: "Dune", starred: true, status: "finished" }],
  ["sendToKindle", [[1]], "send_to_kindle", { ids: [1] }],
  ["amazonsAppInstalled", [], "amazons_app_installed", {}],
  ["openAmazonsApp", [], "open_amazons_app", {}],
  ["exportFile", [1, 2, "/out.epub"], "export_file", { bookId: 1, fileId: 2, dest: "/out.epub" }],
  ["exportBooks", [[1], "/out"], "export_books", { ids: [1], folder: "/out" }],
  ["backUp", ["/b.zip"], "back_up_library", { dest: "/b.zip" }],
  ["restoreLibrary", ["/b.zip"], "restore_library", { path: "/b.zip" }],
  ["libraryInfo", [], "library_info", {}],
  ["checkUpdate", [], "check_update", {}],
  ["installUpdate", [], "install_update", {}],
  ["showLibraryFolder", [], "show_library_folder", {}],
  ["readerDrives", [], "reader_drives", {}],
  ["rememberReaderDrive", ["KOBO"], "remember_reader_drive", { name: "KOBO" }],
  ["copyToReader", [[1], "/media/K"], "copy_to_reader", { ids: [1], drive: "/media/K" }],
  ["ejectReader", ["/media/K"], "eject_reader", { drive: "/media/K" }],
  ["kindleSettings", [], "kindle_settings", {}],
  ["saveKindleSettings", [{ method: "app" }, "pw"], "save_kindle_settings", { settings: { method: "app" }, password: "pw" }],
  ["kindleDelivery", [], "kindle_delivery", {}],
  ["account", [], "account", {}],
  ["syncStatus", [], "sync_status", {}],
  ["syncNow", [], "sync_now", {}],
  ["setSync", [true], "set_sync", { on: true }],
  ["keepsAllBooks", [], "keeps_all_books", {}],
  ["setKeepsAllBooks", [false], "set_keeps_all_books", { keep: false }],
  ["downloadBook", [5], "download_book", { id: 5 }],
  ["syncWithThisAccount", [], "sync_with_this_account", {}],
  ["sendCode", ["a@b.c", "pl"], "send_code", { email: "a@b.c", language: "pl" }],
  ["signIn", ["a@b.c", "123456"], "sign_in", { email: "a@b.c", code: "123456" }],
  ["signInWithPassword", ["a@b.c", "pw"], "sign_in_with_password", { email: "a@b.c", password: "pw" }],
  ["register", ["a@b.c", "pw", "INV"], "register", { email: "a@b.c", password: "pw", invite: "INV" }],
  ["changePassword", ["old", "new"], "change_password", { password: "old", newPassword: "new" }],
  ["server", [], "server", {}],
  ["connectServer", ["https://s"], "connect_server", { url: "https://s" }],
  ["signOut", [], "sign_out", {}],
  ["removeDevice", ["d1"], "remove_device", { id: "d1" }],
  ["circles", [], "circles", {}],
  ["createCircle", ["family", "Home"], "create_circle", { kind: "family", name: "Home" }],
  ["renameCircle", ["c1", "Home"], "rename_circle", { circle: "c1", name: "Home" }],
  ["endCircle", ["c1"], "end_circle", { circle: "c1" }],
  ["inviteToCircle", ["c1", "a@b.c", "de"], "invite_to_circle", { circle: "c1", email: "a@b.c", language: "de" }],
  ["takeBackInvite", ["c1", "i1"], "take_back_invite", { circle: "c1", invite: "i1" }],
  ["removeFromCircle", ["c1", "m1"], "remove_from_circle", { circle: "c1", member: "m1" }],
  ["acceptInvitation", ["i1"], "accept_invitation", { invitation: "i1" }],
  ["declineInvitation", ["i1"], "decline_invitation", { invitation: "i1" }],
  ["shelf", ["c1"], "circle_shelf", { circle: "c1" }],
  ["shareBooks", ["c1", ["u1"], true], "share_books", { circle: "c1", books: ["u1"], share: true }],
  ["borrow", ["c1", "o1", "b1"], "borrow_book", { circle: "c1", owner: "o1", book: "b1" }],
  ["lend", ["l1"], "lend_book", { loan: "l1" }],
  ["endLoan", ["l1"], "end_loan", { loan: "l1" }],
  ["loans", [], "loans", {}],
  ["savePlace", ["l1", { chapter: "c", offset: 0, progress: 0 }], "save_loan_place", { loan: "l1", place: { chapter: "c", offset: 0, progress: 0 } }],
  ["deleteAccount", [], "delete_account", {}],
  ["openBilling", [true], "open_billing", { manage: true }],
  ["sendTestBook", [["k@kindle.com"], "T", "X", "es"], "send_test_book", { kindles: ["k@kindle.com"], title: "T", text: "X", language: "es" }],
  ["emailToKindle", [5], "email_to_kindle", { id: 5 }],
  ["metadataSourcesStatus", [], "metadata_sources_status", {}],
  ["findMetadata", [5], "find_metadata", { bookId: 5 }],
  ["fetchCover", [{ title: "Dune" }], "fetch_cover", { query: { title: "Dune" } }],
  ["setCover", [5, { source: "s" }], "set_cover", { bookId: 5, cover: { source: "s" } }],
];

describe("appApi commands", () => {
  it.each(plainCommands)("%s sends %s", async (method, args, command, expected) => {
    native.invoke.mockResolvedValueOnce({ answer: command });
    const call = appApi[method] as (...a: unknown[]) => Promise<unknown>;
    await expect(call(...args)).resolves.toEqual({ answer: command });
    expect(sent()).toEqual([[command, expected]]);
    // Keys in the order of the method's parameters.
    expect(Object.keys(native.invoke.mock.calls[0][1])).toEqual(Object.keys(expected));
  });

  it("passes a command's error text on unchanged", async () => {
    native.invoke.mockRejectedValueOnce("not found: book 9");
    await expect(appApi.setStarred(9, true)).rejects.toBe("not found: book 9");
  });

  it("sends no filter as a missing key", async () => {
    await appApi.listBooks();
    expect(sent()).toEqual([["list_books", {}]]);
  });

  it("gives the listing asked for early to the first listing without a filter, and asks anew after it", async () => {
    native.invoke.mockResolvedValueOnce(["early"]).mockResolvedValueOnce(["filtered"]).mockResolvedValueOnce(["later"]);
    listBooksEarly();
    listBooksEarly();
    await expect(appApi.listBooks({ starred_only: true })).resolves.toEqual(["filtered"]);
    await expect(appApi.listBooks()).resolves.toEqual(["early"]);
    await expect(appApi.listBooks()).resolves.toEqual(["later"]);
    expect(sent()).toEqual([
      ["list_books", {}],
      ["list_books", { filter: { starred_only: true } }],
      ["list_books", {}],
    ]);
  });
});

describe("borrowed books", () => {
  it("gives loans local ids -1, -2, ... and keeps them", () => {
    expect(localIds.localBookId("loan-a")).toBe(-1);
    expect(localIds.localBookId("loan-b")).toBe(-2);
    expect(localIds.localBookId("loan-a")).toBe(-1);
    expect(localIds.localBookId("loan-c")).toBe(-3);
  });

  it("opens a borrowed book through its loan and a library book by id", async () => {
    const id = localIds.localBookId("loan-a");
    await appApi.openBook(id);
    await appApi.openBook(12);
    expect(sent()).toEqual([
      ["open_borrowed", { loan: "loan-a", fileId: -1 }],
      ["open_book", { id: 12 }],
    ]);
  });

  it("closes only borrowed books", async () => {
    const id = localIds.localBookId("loan-z");
    await expect(appApi.closeBorrowed(12)).resolves.toBeNull();
    expect(native.invoke).not.toHaveBeenCalled();
    await appApi.closeBorrowed(id);
    expect(sent()).toEqual([["close_borrowed", { loan: "loan-z", fileId: -1 }]]);
  });

  it("treats a negative id nobody gave out as a library book", async () => {
    await appApi.openBook(-7);
    expect(sent()).toEqual([["open_book", { id: -7 }]]);
  });
});

describe("shelfCover", () => {
  it("wraps the cover's bytes in a blob address", async () => {
    const bytes = new Uint8Array([0xff, 0xd8, 0xff]);
    native.invoke.mockResolvedValueOnce(bytes);
    const created: Blob[] = [];
    vi.stubGlobal("URL", Object.assign(Object.create(URL), {
      createObjectURL: (blob: Blob) => {
        created.push(blob);
        return "blob:lekta/1";
      },
    }));
    await expect(appApi.shelfCover("c1", "o1", "ab12")).resolves.toBe("blob:lekta/1");
    expect(sent()).toEqual([["shelf_cover", { circle: "c1", owner: "o1", sha: "ab12" }]]);
    const read = await new Promise<ArrayBuffer>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(created[0]);
    });
    expect(new Uint8Array(read)).toEqual(bytes);
  });

  it("fails with the command's error and makes no address", async () => {
    native.invoke.mockRejectedValueOnce("That book is no longer on the shelf.");
    await expect(appApi.shelfCover("c1", "o1", "ab")).rejects.toBe("That book is no longer on the shelf.");
  });
});

describe("window and events", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    [null, null],
  ] as const)("sets the window theme %s", async (theme, expected) => {
    await appApi.setTheme(theme);
    expect(native.setTheme).toHaveBeenCalledWith(expected);
  });

  it("fails when the framework refuses the theme", async () => {
    native.setTheme.mockRejectedValueOnce(new Error("not allowed"));
    await expect(appApi.setTheme("dark")).rejects.toThrow("not allowed");
  });

  it("splits the sync payload into status and changed", async () => {
    const unlisten = vi.fn();
    native.listen.mockResolvedValue(unlisten);
    const handler = vi.fn();
    await expect(appApi.onSync(handler)).resolves.toBe(unlisten);
    expect(native.listen.mock.calls[0][0]).toBe("sync");
    native.listen.mock.calls[0][1]({ status: { state: "off" }, changed: true });
    expect(handler).toHaveBeenCalledWith({ state: "off" }, true);
  });

  it.each([
    ["onBackupProgress", "backup-progress"],
    ["onCalibreProgress", "calibre-import-progress"],
  ] as const)("%s listens to %s", async (method, event) => {
    native.listen.mockResolvedValue(() => {});
    const handler = vi.fn();
    await appApi[method](handler);
    expect(native.listen.mock.calls[0][0]).toBe(event);
    native.listen.mock.calls[0][1]({ done: 2, total: 5 });
    expect(handler).toHaveBeenCalledWith({ done: 2, total: 5 });
  });

  it("reports file drags as hover changes and drops as paths", async () => {
    const unlisten = vi.fn();
    native.onDragDrop.mockResolvedValue(unlisten);
    const log: unknown[] = [];
    const stop = await appApi.onFileDrop(
      (over) => log.push(["hover", over]),
      (paths) => log.push(["drop", paths]),
    );
    const emit = native.onDragDrop.mock.calls[0][0];
    emit({ type: "enter", paths: ["/a.epub"] });
    emit({ type: "over" });
    emit({ type: "leave" });
    emit({ type: "enter" });
    emit({ type: "drop", paths: ["/a.epub", "/b c.pdf"] });
    expect(log).toEqual([
      ["hover", true],
      ["hover", false],
      ["hover", true],
      ["hover", false],
      ["drop", ["/a.epub", "/b c.pdf"]],
    ]);
    stop();
    expect(unlisten).toHaveBeenCalledOnce();
  });
});
