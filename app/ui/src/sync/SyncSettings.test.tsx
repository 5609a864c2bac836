import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SyncStatus } from "../api";
import { setLanguage } from "../i18n/language";
import { SyncSettings, type SyncSettingsApi } from "./SyncSettings";
import { statusLine } from "./syncFacts";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2027-06-01T12:00:00Z"));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setLanguage("en");
});

/** 09:05 UTC on the first of June 2027. */
const nineOhFive = Date.UTC(2027, 5, 1, 9, 5) / 1000;
const localTime = (language: string) => new Intl.DateTimeFormat(language, { timeStyle: "short" }).format(new Date(nineOhFive * 1000));

function fakeSyncApi(over: Partial<Record<keyof SyncSettingsApi, () => Promise<unknown>>> = {}) {
  const calls: string[] = [];
  const command = (name: keyof SyncSettingsApi, answer: unknown) =>
    vi.fn((...args: unknown[]) => {
      calls.push(args.length ? `${name} ${JSON.stringify(args)}` : name);
      return over[name]?.() ?? Promise.resolve(answer);
    });
  const api = {
    setSync: command("setSync", null),
    keepsAllBooks: command("keepsAllBooks", false),
    setKeepsAllBooks: command("setKeepsAllBooks", null),
    syncWithThisAccount: command("syncWithThisAccount", null),
    syncNow: command("syncNow", null),
  } as unknown as SyncSettingsApi;
  return { api, calls };
}

async function showBlock(sync: SyncStatus, over: Parameters<typeof fakeSyncApi>[0] = {}) {
  const fake = fakeSyncApi(over);
  const view = render(<SyncSettings sync={sync} api={fake.api} />);
  await act(async () => {});
  fake.calls.length = 0;
  return { ...fake, rerender: (next: SyncStatus) => view.rerender(<SyncSettings sync={next} api={fake.api} />) };
}

const statusText = () => document.querySelector(".sync-settings [role=status]")!.textContent;
const syncSwitch = () => screen.getByRole("switch", { name: "Sync" }) as HTMLInputElement;
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
const keepBox = () => screen.queryByRole("checkbox", { name: /Keep all books on this device/ }) as HTMLInputElement | null;
const settle = () => act(async () => {});

describe("SyncSettings status", () => {
  it.each<[string, SyncStatus, string, boolean]>([
    ["before any answer", { state: "unavailable" }, "Starting...", true],
    ["exchanging records", { state: "working", file: 0, of: 0 }, "Syncing...", true],
    ["moving files", { state: "working", file: 3, of: 10 }, "Moving file 3 of 10...", true],
    ["done", { state: "done", at: nineOhFive, note: null }, `Up to date, ${localTime("en")}.`, true],
    ["switched off", { state: "off" }, "Off. Changes on this device stay here.", false],
    ["joined to another account", { state: "other_account" }, "This library was synced with another Lekta Account. Switch on to sync it with this one.", false],
    ["failed", { state: "failed", error: "Lekta's server could not be reached: offline" }, "", true],
  ])("%s: the status line and the switch", async (_name, sync, line, on) => {
    await showBlock(sync);
    expect(statusText()).toBe(line);
    expect(syncSwitch().checked).toBe(on);
    expect(alertText()).toBe(sync.state === "failed" ? "Could not sync: Lekta's server could not be reached: offline Try again" : null);
  });

  it("writes the time of day in the interface language, not the machine's", () => {
    setLanguage("de");
    expect(statusLine({ state: "done", at: nineOhFive, note: null })).toContain(localTime("de"));
    expect(localTime("de")).not.toBe(localTime("en"));
  });

  it.each([
    ["a note", "1 file is larger than 95 MB and stays on this device.", 2],
    ["a null note", null, 1],
    ["an empty note", "", 1],
  ])("done with %s shows %d hint lines", async (_name, note, lines) => {
    await showBlock({ state: "done", at: nineOhFive, note });
    const hints = [...document.querySelectorAll(".sync-settings > p.hint")].map((p) => p.textContent);
    expect(hints).toHaveLength(lines);
    if (note) expect(hints[1]).toBe(note);
  });
});

describe("SyncSettings switch", () => {
  it.each<[SyncStatus, boolean]>([
    [{ state: "done", at: nineOhFive, note: null }, false],
    [{ state: "off" }, true],
    [{ state: "unavailable" }, false],
  ])("in %j calls set_sync with %s and waits for the next state", async (sync, on) => {
    const { calls } = await showBlock(sync);
    fireEvent.click(syncSwitch());
    await settle();
    expect(calls).toEqual([`setSync [${on}]`]);
    expect(syncSwitch().checked).toBe(!on);
  });

  it("a failed switch becomes the alert; Try again clears it and asks for a round", async () => {
    let refuse = true;
    const { calls } = await showBlock(
      { state: "off" },
      {
        setSync: () => Promise.reject("database error: disk I/O error"),
        syncNow: () => (refuse ? Promise.reject("Sync is not running") : Promise.resolve(null)),
      },
    );
    fireEvent.click(syncSwitch());
    await settle();
    expect(alertText()).toBe("Could not sync: database error: disk I/O error Try again");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(alertText()).toBe("Could not sync: Sync is not running Try again");
    refuse = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(alertText()).toBeNull();
    expect(calls).toEqual(["setSync [true]", "syncNow", "syncNow"]);
  });

  it("a local error takes the place of the failed round's error until it is cleared", async () => {
    const { rerender } = await showBlock({ state: "failed", error: "Your library is too large to sync." }, { syncNow: () => Promise.reject("offline") });
    expect(alertText()).toBe("Could not sync: Your library is too large to sync. Try again");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(alertText()).toBe("Could not sync: offline Try again");
    rerender({ state: "done", at: nineOhFive, note: null });
    expect(alertText()).toBe("Could not sync: offline Try again");
  });
});

describe("SyncSettings keep all books", () => {
  it.each<[string, SyncStatus, () => Promise<unknown>, boolean]>([
    ["sync on and the choice known", { state: "unavailable" }, () => Promise.resolve(true), true],
    ["sync off", { state: "off" }, () => Promise.resolve(true), false],
    ["the choice could not be read", { state: "unavailable" }, () => Promise.reject("database error: locked"), false],
  ])("%s: shown %s", async (_name, sync, keepsAllBooks, shown) => {
    await showBlock(sync, { keepsAllBooks });
    expect(keepBox() !== null).toBe(shown);
    if (shown) expect(keepBox()!.checked).toBe(true);
    expect(alertText()).toBeNull();
  });

  it("stores the choice and then asks for a round", async () => {
    const { calls } = await showBlock({ state: "done", at: nineOhFive, note: null });
    fireEvent.click(keepBox()!);
    await settle();
    expect(calls).toEqual(["setKeepsAllBooks [true]", "syncNow"]);
    expect(keepBox()!.checked).toBe(true);
  });

  it.each([
    ["storing", { setKeepsAllBooks: () => Promise.reject("database error: read-only"), syncNow: () => Promise.resolve(null) }, ["setKeepsAllBooks [true]"]],
    ["the round", { setKeepsAllBooks: () => Promise.resolve(null), syncNow: () => Promise.reject("database error: read-only") }, ["setKeepsAllBooks [true]", "syncNow"]],
  ])("a failure of %s is the alert and the box keeps its new look", async (_name, over, sent) => {
    const { calls } = await showBlock({ state: "done", at: nineOhFive, note: null }, over);
    fireEvent.click(keepBox()!);
    await settle();
    expect(calls).toEqual(sent);
    expect(alertText()).toBe("Could not sync: database error: read-only Try again");
    expect(keepBox()!.checked).toBe(true);
  });
});

describe("SyncSettings other account", () => {
  const title = () => screen.queryByRole("heading", { name: "Sync with this account?" });

  it("the switch opens the dialog and calls nothing; Cancel leaves everything as it was", async () => {
    const { calls } = await showBlock({ state: "other_account" });
    fireEvent.click(syncSwitch());
    await settle();
    expect(title()).not.toBeNull();
    expect(screen.getByText("The books on this device and those of your Lekta Account become one library, on all its devices.")).toBeTruthy();
    expect(calls).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(title()).toBeNull();
    expect(syncSwitch().checked).toBe(false);
    expect(calls).toEqual([]);
  });

  it("Sync joins the library to this account, asks for a round and closes", async () => {
    const { calls } = await showBlock({ state: "other_account" });
    fireEvent.click(syncSwitch());
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Sync" }));
    await settle();
    expect(calls).toEqual(["syncWithThisAccount", "syncNow"]);
    expect(title()).toBeNull();
  });

  it("a failure stays inside the dialog", async () => {
    const { calls } = await showBlock({ state: "other_account" }, { syncWithThisAccount: () => Promise.reject("database error: disk full") });
    fireEvent.click(syncSwitch());
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Sync" }));
    await settle();
    expect(calls).toEqual(["syncWithThisAccount"]);
    expect(title()).not.toBeNull();
    expect(document.querySelector("dialog [role=alert]")!.textContent).toBe("database error: disk full");
    expect(document.querySelector(".sync-settings > [role=alert]")).toBeNull();
  });
});
