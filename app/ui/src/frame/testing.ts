// A frame over a fake command client: every command answers at once with an empty value
// unless a test replaces it, and every call is recorded in order.
import { vi } from "vitest";
import type { Book, Collection, SeriesMark } from "../api";
import { FrameStore, type FrameApi, type LayoutStorage } from "./frameStore";

export interface FakeLibrary {
  books: Book[];
  marks?: SeriesMark[];
  collections?: Collection[];
}

export function fakeApi(library: FakeLibrary, overrides: Partial<Record<keyof FrameApi, unknown>> = {}) {
  const calls: string[] = [];
  const labels = new Map<string, string>();
  const answer = (name: string, value: () => unknown) => {
    const call = (...args: unknown[]) => {
      calls.push(args.length ? `${name} ${JSON.stringify(args)}` : name);
      return Promise.resolve(value());
    };
    call.label = name;
    return call;
  };
  const api = {
    listBooks: answer("list_books", () => library.books),
    seriesMarks: answer("series_marks", () => library.marks ?? []),
    collections: answer("list_collections", () => library.collections ?? []),
    metadataSourcesStatus: answer("metadata_sources_status", () => ({ available: true, message: null })),
    kindleSettings: answer("kindle_settings", () => ({ reader: null })),
    account: answer("account", () => null),
    server: answer("server", () => ({ name: "Lekta", billing: false })),
    checkUpdate: answer("check_update", () => null),
    syncStatus: answer("sync_status", () => ({ state: "off" })),
    onSync: vi.fn(() => Promise.resolve(() => {})),
    onFileDrop: vi.fn(() => Promise.resolve(() => {})),
    setStarred: answer("set_starred", () => null),
    setStatus: answer("set_status", () => null),
    setRating: answer("set_rating", () => null),
    setPosition: answer("set_position", () => null),
    setSeries: answer("set_series", () => null),
    markSeries: answer("mark_series", () => null),
    editBooks: answer("edit_books", () => null),
    removeBooks: answer("remove_books", () => null),
    restoreBooks: answer("restore_books", () => null),
    saveCollection: answer("save_collection", () => null),
    deleteCollection: answer("delete_collection", () => null),
    importBook: answer("import_book", () => ({ created: true, warnings: [] })),
    importCalibre: answer("import_calibre", () => null),
    installUpdate: answer("install_update", () => null),
    removedBooks: answer("removed_books", () => []),
    syncNow: answer("sync_now", () => null),
    onCalibreProgress: vi.fn(() => Promise.resolve(() => {})),
    circles: answer("circles", () => ({ circles: [] })),
    openDialog: answer("open_dialog", () => null),
  } as Record<string, unknown>;
  for (const [method, value] of Object.entries(api)) {
    const label = (value as { label?: string }).label;
    if (label) labels.set(method, label);
  }
  for (const [method, value] of Object.entries(overrides)) {
    const fn = value as (...args: unknown[]) => unknown;
    const name = labels.get(method) ?? method;
    api[method] = (...args: unknown[]) => {
      if (method.startsWith("on")) return fn(...args);
      calls.push(args.length ? `${name} ${JSON.stringify(args)}` : name);
      return fn(...args);
    };
  }
  return { api: api as unknown as FrameApi, calls };
}

export function memoryStorage(initial: Record<string, string> = {}): LayoutStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (key) => data[key] ?? null,
    setItem: (key, value) => {
      data[key] = value;
    },
  };
}

/** A started frame whose first load has ended. */
export async function startedFrame(library: FakeLibrary, overrides: Partial<Record<keyof FrameApi, unknown>> = {}) {
  const { api, calls } = fakeApi(library, overrides);
  const storage = memoryStorage();
  const frame = new FrameStore(api, false, () => storage);
  frame.start();
  await settle();
  if (frame.getState().loading) throw new Error("the first load did not end");
  calls.length = 0;
  return { frame, api, calls, storage };
}

/** Lets every settled promise run its handlers. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}
