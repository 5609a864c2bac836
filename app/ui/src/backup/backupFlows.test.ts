import { afterEach, describe, expect, it, vi } from "vitest";
import type { BackupReport, Book, Progress, RestoreReport } from "../api";
import type { FrameStore } from "../frame/frameStore";
import { startedFrame, type FakeLibrary } from "../frame/testing";
import { setLanguage } from "../i18n/language";
import { translateError } from "../i18n";
import { makeBook } from "../library/testing";
import { backupFileName, backupFlows, type BackupApi } from "./backupFlows";
import { lastBackupKey, readLastBackup } from "./lastBackup";

afterEach(() => {
  setLanguage("en");
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const remote = { sha256: "r", format: "epub", protection: "none", size: 5, ready: true } as const;
const accountOnly = (id: number, title: string, ready = true) => makeBook({ id, title, files: [], elsewhere: [{ ...remote, ready }] });

/** A backup client whose commands send the given progress events before they answer. */
function fakeBackupApi(over: Partial<BackupApi> = {}, events: Progress[] = [{ done: 1, total: 2 }]) {
  const calls: string[] = [];
  let handler: ((progress: Progress) => void) | null = null;
  const progressThen = <T>(answer: () => Promise<T>) => {
    for (const event of events) handler?.(event);
    return answer();
  };
  const api: BackupApi = {
    saveDialog: vi.fn(() => Promise.resolve("/backups/Lekta.zip")),
    openDialog: vi.fn(() => Promise.resolve("/backups/Lekta.zip")),
    downloadBook: vi.fn((id: number) => {
      calls.push(`download ${id}`);
      return Promise.resolve(makeBook({ id, title: `Downloaded ${id}` }));
    }),
    onBackupProgress: vi.fn((h: (progress: Progress) => void) => {
      calls.push("listen");
      handler = h;
      return Promise.resolve(() => {
        calls.push("unlisten");
        handler = null;
      });
    }),
    backUp: vi.fn((dest: string) => {
      calls.push(`back_up_library ${dest}`);
      return progressThen(() => Promise.resolve<BackupReport>({ books: 2, bytes: 3 * 1024 * 1024, problems: [] }));
    }),
    restoreLibrary: vi.fn((path: string) => {
      calls.push(`restore_library ${path}`);
      return progressThen(() => Promise.resolve<RestoreReport>({ added: 2, existing: 0, problems: [] }));
    }),
  };
  for (const [name, fn] of Object.entries(over)) {
    (api as unknown as Record<string, unknown>)[name] = vi.fn((...args: unknown[]) => {
      calls.push(name);
      return (fn as (...a: unknown[]) => unknown)(...args);
    });
  }
  return { api, calls };
}

/** Every status text the frame shows from now on, in order. */
function statuses(frame: FrameStore): string[] {
  const seen: string[] = [];
  frame.subscribe(() => {
    const message = frame.getState().message;
    if (message !== null && seen[seen.length - 1] !== message) seen.push(message);
  });
  return seen;
}

describe("runBackup", () => {
  it("asks where to save first, proposing today's local date, and a cancel calls nothing", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 5, 23, 30));
    const { frame, calls: frameCalls } = await startedFrame({ books: [accountOnly(1, "Remote")] });
    const { api, calls } = fakeBackupApi({ saveDialog: () => Promise.resolve(null) });
    await backupFlows(frame, api).runBackup();
    expect(api.saveDialog).toHaveBeenCalledWith({ title: "Save the backup", defaultPath: "Lekta 2026-03-05.zip", filters: [{ name: "ZIP", extensions: ["zip"] }] });
    expect(calls).toEqual(["saveDialog"]);
    expect(frameCalls).toEqual([]);
    expect(frame.getState()).toMatchObject({ message: null, error: null });
    expect(readLastBackup()).toBeNull();
    expect(backupFileName(new Date(2027, 10, 25))).toBe("Lekta 2027-11-25.zip");
  });

  it("downloads only account-only books with a ready file, one at a time, passing over a failure", async () => {
    const books: Book[] = [makeBook({ id: 1 }), accountOnly(2, "Failing"), accountOnly(3, "Not ready", false), accountOnly(4, "Fine")];
    const { frame } = await startedFrame({ books });
    const seen = statuses(frame);
    const { api, calls } = fakeBackupApi({
      downloadBook: (id: unknown) => (id === 2 ? Promise.reject("Lekta's server could not be reached: offline") : Promise.resolve(makeBook({ id: id as number, title: "Fine here" }))),
    });
    await backupFlows(frame, api).runBackup();
    expect(calls).toEqual(["downloadBook", "downloadBook", "listen", "back_up_library /backups/Lekta.zip", "unlisten"]);
    expect(vi.mocked(api.downloadBook).mock.calls).toEqual([[2], [4]]);
    expect(frame.getState().books.map((b) => b.metadata.title)).toEqual(["Book 1", "Failing", "Not ready", "Fine here"]);
    expect(seen).toEqual(['Downloading "Failing"...', 'Downloading "Fine"...', "Backing up...", "Backing up: 1 of 2 files...", "Backed up 2 books, 3.0 MB."]);
    expect(frame.getState().error).toBeNull();
  });

  it.each([
    ["en", { books: 1, bytes: 2048 }, "Backed up 1 book, 2 KB."],
    ["en", { books: 12, bytes: 5 * 1024 ** 3 }, "Backed up 12 books, 5 GB."],
    ["pl", { books: 3, bytes: 1536 * 1024 }, "Zapisano kopię zapasową 3 książek, 1,5 MB."],
    ["pl", { books: 1, bytes: 2048 }, "Zapisano kopię zapasową 1 książki, 2 KB."],
  ] as const)("reports the backup in %s: %j", async (language, counts, expected) => {
    setLanguage(language);
    const { frame } = await startedFrame({ books: [makeBook({ id: 1 })] });
    const { api } = fakeBackupApi({ backUp: () => Promise.resolve({ ...counts, problems: [] }) });
    await backupFlows(frame, api).runBackup();
    expect(frame.getState().message).toBe(expected);
  });

  it("remembers the time after a success, also one with problems, which the error toast shows translated", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 15, 10, 0));
    setLanguage("pl");
    const { frame } = await startedFrame({ books: [makeBook({ id: 1 })] });
    const problems = ['"Dune": its file is not on this computer', '"Emma": io error: No such file or directory (os error 2)'];
    const { api } = fakeBackupApi({ backUp: () => Promise.resolve({ books: 2, bytes: 10, problems }) });
    await backupFlows(frame, api).runBackup();
    expect(localStorage.getItem(lastBackupKey)).toBe(String(new Date(2026, 11, 15, 10, 0).getTime()));
    expect(translateError(frame.getState().error!).split("\n")).toEqual([
      "Niektórych plików nie ma w kopii zapasowej:",
      "„Dune”: jej pliku nie ma na tym komputerze",
      "„Emma”: błąd pliku: plik lub folder nie istnieje",
    ]);
  });

  const folderRefused = "That folder belongs to Lekta's library. Choose another one";
  it.each([
    ["the command fails", { backUp: () => Promise.reject(folderRefused) }, ["listen", "backUp", "unlisten"], folderRefused],
    ["listening fails", { onBackupProgress: () => Promise.reject("events are off") }, ["onBackupProgress"], "events are off"],
  ] as const)("keeps the stored time when %s and shows the failure", async (_case, over, expectedCalls, failure) => {
    localStorage.setItem(lastBackupKey, "1000");
    const { frame } = await startedFrame({ books: [makeBook({ id: 1 })] });
    const { api, calls } = fakeBackupApi(over as Partial<BackupApi>);
    await backupFlows(frame, api).runBackup();
    expect(calls).toEqual(expectedCalls);
    expect(frame.getState()).toMatchObject({ error: failure, message: null });
    expect(localStorage.getItem(lastBackupKey)).toBe("1000");
    expect(frame.getState().actionRunning).toBe(false);
  });

  it("drops a failed write of the time without failing the backup", async () => {
    const { frame } = await startedFrame({ books: [makeBook({ id: 1 })] });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    const { api } = fakeBackupApi();
    await backupFlows(frame, api).runBackup();
    expect(frame.getState()).toMatchObject({ message: "Backed up 2 books, 3.0 MB.", error: null });
  });
});

describe("runRestore", () => {
  const lists = ["list_books", "series_marks", "list_collections"];

  it("asks for the backup, shows its progress, reloads the lists and reads the Kindle settings again", async () => {
    const { frame, calls: frameCalls } = await startedFrame({ books: [] }, { kindleSettings: () => Promise.resolve({ reader: "kobo" }) });
    const seen = statuses(frame);
    const { api, calls } = fakeBackupApi({}, [
      { done: 0, total: 2 },
      { done: 2, total: 2 },
    ]);
    await backupFlows(frame, api).runRestore();
    expect(api.openDialog).toHaveBeenCalledWith({ title: "Choose a backup", filters: [{ name: "Lekta", extensions: ["zip", "json"] }] });
    expect(calls).toEqual(["listen", "restore_library /backups/Lekta.zip", "unlisten"]);
    expect(frameCalls).toEqual([...lists, "kindle_settings"]);
    expect(frame.getState().readerKind).toBe("kobo");
    expect(seen).toEqual(["Opening the backup...", "Restoring: 0 of 2 books...", "Restoring: 2 of 2 books...", "2 books restored."]);
  });

  it("does nothing when the dialog is cancelled", async () => {
    const { frame, calls: frameCalls } = await startedFrame({ books: [] });
    const { api, calls } = fakeBackupApi({ openDialog: () => Promise.resolve(null) });
    await backupFlows(frame, api).runRestore();
    expect(calls).toEqual(["openDialog"]);
    expect(frameCalls).toEqual([]);
    expect(frame.getState().message).toBeNull();
  });

  it.each([
    ["en", 2, 0, "2 books restored."],
    ["en", 1, 1, "1 book restored. 1 was already in your library."],
    ["en", 0, 5, "0 books restored. 5 were already in your library."],
    ["pl", 2, 0, "Przywrócono 2 książki."],
    ["pl", 5, 1, "Przywrócono 5 książek. 1 książka była już w Twojej bibliotece."],
    ["pl", 1, 3, "Przywrócono 1 książkę. 3 książki były już w Twojej bibliotece."],
  ] as const)("reports the restore in %s: %d added, %d existing", async (language, added, existing, expected) => {
    setLanguage(language);
    const { frame } = await startedFrame({ books: [] });
    const { api } = fakeBackupApi({ restoreLibrary: () => Promise.resolve({ added, existing, problems: [] }) });
    await backupFlows(frame, api).runRestore();
    expect(frame.getState().message).toBe(expected);
  });

  it("lists the problems under their heading, and ignores a failed Kindle settings read", async () => {
    const { frame } = await startedFrame({ books: [] }, { kindleSettings: () => Promise.reject("The Kindle settings could not be read: gone") });
    const problems = ['"Dune": No space left on device (os error 28)'];
    const { api } = fakeBackupApi({ restoreLibrary: () => Promise.resolve({ added: 1, existing: 0, problems }) });
    await backupFlows(frame, api).runRestore();
    expect(frame.getState()).toMatchObject({ message: "1 book restored.", error: "Some things could not be restored:\n" + problems[0] });
  });

  it("reloads the three lists after a failed restore and shows the failure", async () => {
    const restored = makeBook({ id: 7, title: "Merged before the failure" });
    const library: FakeLibrary = { books: [] };
    const { frame, calls: frameCalls } = await startedFrame(library);
    const { api, calls } = fakeBackupApi({
      restoreLibrary: () => {
        library.books = [restored];
        return Promise.reject("This is not a backup made by Lekta");
      },
    });
    await backupFlows(frame, api).runRestore();
    expect(calls).toEqual(["listen", "restoreLibrary", "unlisten"]);
    expect(frameCalls).toEqual(lists);
    expect(frame.getState()).toMatchObject({ books: [restored], error: "This is not a backup made by Lekta", message: null, actionRunning: false });
  });

  it("ends before the command when listening fails", async () => {
    const { frame, calls: frameCalls } = await startedFrame({ books: [] });
    const { api, calls } = fakeBackupApi({ onBackupProgress: () => Promise.reject("events are off") });
    await backupFlows(frame, api).runRestore();
    expect(calls).toEqual(["onBackupProgress"]);
    expect(frameCalls).toEqual([]);
    expect(frame.getState()).toMatchObject({ error: "events are off", message: null });
  });
});
