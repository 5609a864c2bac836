import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultServerInfo } from "../api";
import { makeBook } from "../library/testing";
import { setLanguage } from "../i18n/language";
import { SettingsPage, type SettingsApi } from "./SettingsPage";
import { librarySizeLine } from "./settingsFacts";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
  setLanguage("en");
});

const api = (over: Partial<SettingsApi> = {}): SettingsApi => ({
  libraryInfo: vi.fn(() => Promise.resolve({ folder: "/home/me/Lekta", version: "1.6.0" })),
  checkUpdate: vi.fn(() => Promise.resolve(null)),
  showLibraryFolder: vi.fn(() => Promise.resolve(null)),
  ...over,
});

const renderPage = async (props: Partial<Parameters<typeof SettingsPage>[0]> = {}) => {
  const handlers = { onClose: vi.fn(), onLanguage: vi.fn(), onUpdate: vi.fn(), onImportCalibre: vi.fn(), onError: vi.fn(), onRestore: vi.fn() };
  await act(async () => {
    render(<SettingsPage books={[]} busy={false} update={null} api={api()} {...handlers} {...props} />);
  });
  return handlers;
};

describe("librarySizeLine", () => {
  it("counts the books and sums their stored files", () => {
    expect(librarySizeLine([])).toBe("0 books, 1 KB");
    const book = makeBook({ id: 1, files: [{ id: 1, format: "epub", protection: "none", path: "/a", size: 1024 * 1024, sha256: "a" }] });
    expect(librarySizeLine([book, makeBook({ id: 2, files: [] })])).toBe("2 books, 1.0 MB");
  });
});

describe("SettingsPage", () => {
  it("shows its sections in order, the version and the folder", async () => {
    await renderPage();
    const titles = [...document.querySelectorAll(".settings-section h2")].map((h) => h.textContent);
    expect(titles).toEqual(["Lekta Account", "General", "Reading books", "E-reader", "Calibre", "Library", "Backup", "Removed books", "Keyboard"]);
    expect(screen.getByText("Lekta, version 1.6.0")).toBeTruthy();
    expect(screen.getByText("/home/me/Lekta")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Back up..." }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("chooses a language and gives the own-server hint when there is no billing", async () => {
    const { onLanguage } = await renderPage({ server: { ...defaultServerInfo, billing: false } });
    fireEvent.change(screen.getByLabelText("Language"), { target: { value: "pl" } });
    expect(onLanguage).toHaveBeenCalledWith("pl");
    expect(screen.getByText("Keeps your library the same on your devices, through your own server.")).toBeTruthy();
  });

  it("checks for updates and reports a failed check", async () => {
    const failing = api({ checkUpdate: vi.fn(() => Promise.reject(new Error("offline"))) });
    const { onError } = await renderPage({ api: failing });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check for updates" })));
    expect(onError).toHaveBeenCalledWith("Could not check for updates: offline");
    cleanup();
    await renderPage();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check for updates" })));
    expect(screen.getByRole("status").textContent).toBe("Lekta is up to date.");
  });

  it.each([
    [null, "Checking for Calibre..."],
    [{ available: true, message: null }, "Calibre is installed. Lekta uses it to look up metadata and covers."],
    [{ available: false, message: "Install Calibre (calibre-ebook.com) to look up metadata and covers." }, "Install Calibre (calibre-ebook.com) to look up metadata and covers."],
  ])("says in the Calibre section whether lookups can run: %j", async (sources, line) => {
    await renderPage({ sources });
    const section = [...document.querySelectorAll(".settings-section")].find((s) => s.querySelector("h2")?.textContent === "Calibre");
    expect(section?.querySelector("p")?.textContent).toBe(line);
  });

  it.each([
    [0, false, { backUp: true, restore: false }],
    [1, false, { backUp: false, restore: false }],
    [1, true, { backUp: true, restore: true }],
    [0, true, { backUp: true, restore: true }],
  ])("offers Back up... and Restore a backup... with %d books, busy %s", async (count, busy, disabled) => {
    const onBackUp = vi.fn();
    const onRestoreLibrary = vi.fn();
    const books = Array.from({ length: count }, (_, i) => makeBook({ id: i + 1 }));
    await renderPage({ books, busy, onBackUp, onRestoreLibrary });
    const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
    expect({ backUp: button("Back up...").disabled, restore: button("Restore a backup...").disabled }).toEqual(disabled);
    fireEvent.click(button("Back up..."));
    fireEvent.click(button("Restore a backup..."));
    expect([onBackUp.mock.calls.length, onRestoreLibrary.mock.calls.length]).toEqual([disabled.backUp ? 0 : 1, disabled.restore ? 0 : 1]);
  });

  it.each([
    ["en", null, "Not backed up yet on this computer."],
    ["en", "not a number", "Not backed up yet on this computer."],
    ["en", "0", "Not backed up yet on this computer."],
    ["en", "-5", "Not backed up yet on this computer."],
    ["en", String(new Date(2026, 11, 15, 12).getTime()), "Last backup: December 15, 2026"],
    ["pl", String(new Date(2026, 11, 15, 12).getTime()), "Ostatnia kopia zapasowa: 15 grudnia 2026"],
  ] as const)("reads the last backup anew in %s from %s", async (language, stored, line) => {
    setLanguage(language);
    if (stored !== null) localStorage.setItem("lekta.last-backup", stored);
    await renderPage({ books: [makeBook({ id: 1 })] });
    expect(document.querySelector(".backup-state")?.textContent).toBe(line);
  });

  it("counts a storage that cannot be read as no backup", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    await renderPage();
    expect(document.querySelector(".backup-state")?.textContent).toBe("Not backed up yet on this computer.");
  });
});

