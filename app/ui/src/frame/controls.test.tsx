// Every control the frame shows does something: it sends a command to the native side, opens a
// dialog or a screen part, closes one, or changes what is shown. The page runs whole, over a
// fake native side that answers every command and records it. A control whose flow is not
// there yet must not be shown at all, so a control missing from the table fails the test.
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../i18n/language";
import { makeBook } from "../library/testing";
import { Root } from "../Root";
import { settle } from "./testing";

const books = [
  makeBook({ id: 1, title: "Dune", authors: ["Frank Herbert"], status: "reading", series: "Dune", series_index: 1, tags: ["Desert"], description: "Sand." }),
  makeBook({ id: 2, title: "Emma", authors: ["Jane Austen"], starred: true, rating: 4 }),
  makeBook({ id: 3, title: "Dune Messiah", authors: ["Frank Herbert"], series: "Dune", series_index: 2 }),
];
const answers: Record<string, unknown> = {
  list_books: books,
  series_marks: [],
  list_collections: [{ id: 4, name: "Desk", book_ids: [2] }],
  metadata_sources_status: { available: true, message: null },
  kindle_settings: { reader: "kobo", drive: null, method: "app", mail: null, lekta: [] },
  reader_drives: [{ path: "/media/me/STICK", name: "STICK", reader: null }],
  account: null,
  server: { url: null, name: "Lekta", billing: false, login: ["email_code"], registration: "open", password_min: 0, circles: false },
  check_update: null,
  sync_status: { state: "off" },
  library_info: { folder: "/home/me/Lekta", version: "1.6.0" },
  removed_books: [],
  find_metadata: [],
};

// Screens that need other answers: signed in on a server with circles.
const circlesAnswer = {
  circles: [{ id: "c1", kind: "family", name: "The Lunds", owner: true, size: 5, members: [{ id: "m1", email: "ida@example.com", you: true, owner: true }, { id: "m2", email: "ben@example.com" }], invites: [{ id: "v1", email: "cy@example.com" }] }],
  invitations: [{ id: "i1", kind: "friends", name: "Readers", from: "li@example.com", members: 2 }],
};
const signedInWithCircles = {
  account: { email: "ida@example.com", plan: null, devices: [] },
  server: { ...(answers.server as object), circles: true },
  circles: circlesAnswer,
  circle_shelf: {
    id: "c1",
    kind: "family",
    members: [{ id: "m1", email: "ida@example.com" }, { id: "m2", email: "ben@example.com" }],
    mine: ["uuid-2"],
    books: [{ key: "k1", owner: "m2", title: "Solaris", authors: ["Stanisław Lem"], series: null, state: "free", until: null, loan: null, cover: null }],
  },
};
const screenAnswers: Record<string, Record<string, unknown>> = {
  "circle shelf": signedInWithCircles,
  "share dialog": signedInWithCircles,
  "circle dialog": { server: { ...(answers.server as object), circles: true }, account: { email: "ida@example.com", plan: null, devices: [] } },
  circles: {
    account: { email: "ida@example.com", plan: null, deletes: null, customer: false, devices: [{ id: "d1", name: "This laptop", seen: 1800000000, current: true }] },
    server: { ...(answers.server as object), circles: true, family_size: 5 },
    circles: circlesAnswer,
  },
};

let calls: string[] = [];
let shownAnswers: Record<string, unknown> = answers;
beforeEach(() => {
  calls = [];
  shownAnswers = answers;
  vi.stubGlobal("fetch", async (url: string) => {
    const name = decodeURIComponent(String(url).replace("ipc://localhost/", ""));
    calls.push(name);
    return new Response(JSON.stringify(shownAnswers[name] ?? null), { status: 200, headers: { "Content-Type": "application/json" } });
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
  setLanguage("en");
});

type Control = HTMLButtonElement | HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

/** What the user reads as the control's name. */
function nameOf(control: Control): string {
  const label = control.labels?.[0]?.querySelector("span")?.textContent ?? control.labels?.[0]?.textContent;
  return (control.getAttribute("aria-label") ?? label ?? control.getAttribute("title") ?? (control.textContent?.trim() || control.getAttribute("placeholder")) ?? "").trim();
}

/** The enabled controls a user can reach: inside the open dialog when there is one. */
function reachable(): Control[] {
  const dialog = document.querySelector("dialog");
  const scope = dialog ?? document;
  return [...scope.querySelectorAll<Control>("button, select, input, textarea")].filter(
    (control) => !control.disabled && !control.closest("[hidden], [inert], fieldset:disabled"),
  );
}

const click = async (element: Element | null | undefined) => {
  if (!element) throw new Error("nothing to click");
  await act(async () => {
    fireEvent.click(element);
    await settle();
  });
};
const button = (name: string) => reachable().find((control) => nameOf(control) === name) ?? null;

// The screens, each reached from a freshly started page.
const screens: Record<string, () => Promise<void>> = {
  shelf: async () => {},
  list: () => click(button("List")),
  details: () => click(document.querySelector('.book-card[data-book="1"] .card-open')),
  selection: () => click(document.querySelector('.book-card[data-book="1"] .cover-control.tick')),
  settings: () => click(button("Settings (⌘,)")),
  "edit dialog": async () => {
    await click(document.querySelector('.book-card[data-book="1"] .card-open'));
    await click(button("Edit details (⌘E)"));
  },
  "tags dialog": async () => {
    await click(document.querySelector('.book-card[data-book="1"] .cover-control.tick'));
    await click(button("Tags"));
  },
  "remove dialog": async () => {
    await click(document.querySelector('.book-card[data-book="1"] .cover-control.tick'));
    await click(button("Remove"));
  },
  "collection editor": () => click(button("New collection")),
  "drive chooser": async () => {
    await click(document.querySelector('.book-card[data-book="1"] .card-open'));
    await click(button("Send to Kobo"));
  },
  circles: () => click(button("Settings (⌘,)")),
  "circle shelf": () => click(button("The Lunds")),
  "share dialog": async () => {
    await click(button("The Lunds"));
    await click(button("Choose books to share"));
  },
  "circle dialog": async () => {
    await click(button("Settings (⌘,)"));
    await click(button("Start a circle of friends"));
  },
};

type Effect =
  | { command: string } // a command reaches the native side
  | { opens: string } // an element that was not there shows
  | { closes: string } // an element that was there goes
  | { changes: string } // what an element shows changes
  | { current: true }; // the choice already made: pressed or marked current

interface Row {
  screen: keyof typeof screens;
  /** The control: its name, or a pattern of names, or a selector with "css:". */
  control: string | RegExp;
  effect: Effect;
  /** The value typed into an input or chosen in a menu; the first other option by default. */
  value?: string;
  /** Texts typed into other fields first, by the fields' names. */
  first?: Record<string, string>;
}

const rows: Row[] = [
  // The sidebar.
  { screen: "settings", control: "All books", effect: { closes: ".settings-page" } },
  { screen: "shelf", control: "Starred", effect: { changes: ".view-header h1" } },
  { screen: "shelf", control: "Unread", effect: { changes: ".view-header h1" } },
  { screen: "shelf", control: "Want to read", effect: { changes: ".view-header h1" } },
  { screen: "shelf", control: "Reading", effect: { changes: ".view-header h1" } },
  { screen: "shelf", control: "Finished", effect: { changes: ".view-header h1" } },
  { screen: "shelf", control: "Desk", effect: { changes: ".view-header h1" } },
  { screen: "shelf", control: "New collection", effect: { opens: "dialog" } },
  { screen: "shelf", control: /^Authors\d+$/, effect: { opens: ".nav-group .nav-list" } },
  { screen: "shelf", control: /^Series\d+$/, effect: { opens: ".nav-group .nav-list" } },
  { screen: "shelf", control: /^Tags\d+$/, effect: { opens: ".nav-group .nav-list" } },
  { screen: "shelf", control: "Settings (⌘,)", effect: { opens: ".settings-page" } },
  // The toolbar and the hero.
  { screen: "shelf", control: "Search your library", effect: { changes: ".shelf" }, value: "emma" },
  { screen: "shelf", control: "Sort by", effect: { changes: ".shelf-rows" }, value: "title" },
  { screen: "list", control: "Grid", effect: { opens: ".book-grid" } },
  { screen: "shelf", control: "List", effect: { opens: ".book-list" } },
  { screen: "shelf", control: "Add books (⌘O)", effect: { command: "plugin:dialog|open" } },
  { screen: "shelf", control: "Pick one for me", effect: { opens: ".book-details" } },
  { screen: "shelf", control: "css:.spine", effect: { opens: ".book-details" } },
  // The cards.
  { screen: "shelf", control: "css:.card-open", effect: { opens: ".book-details" } },
  { screen: "selection", control: "css:.card-open", effect: { changes: ".bulk-count" } },
  { screen: "shelf", control: "css:.cover-control.tick", effect: { opens: ".bulk-bar" } },
  { screen: "shelf", control: "css:.cover-control.edit", effect: { opens: "dialog.edit-details" } },
  { screen: "shelf", control: "css:.cover-control.star", effect: { command: "set_starred" } },
  { screen: "shelf", control: "css:.status-pill", effect: { command: "set_status" }, value: "finished" },
  { screen: "list", control: /^Edit series of Dune/, effect: { opens: ".series-editor" } },
  { screen: "list", control: "Add Emma to a series", effect: { opens: ".series-editor" } },
  // The bulk bar.
  { screen: "selection", control: /^(Star|Unstar) selected books$/, effect: { command: "edit_books" } },
  { screen: "selection", control: "Reading status for selected books", effect: { command: "edit_books" }, value: "finished" },
  { screen: "selection", control: "Collection for selected books", effect: { command: "edit_books" }, value: "add:4" },
  { screen: "selection", control: "Tags", effect: { opens: "dialog" } },
  { screen: "selection", control: "Save copies of selected books", effect: { command: "plugin:dialog|open" } },
  { screen: "selection", control: "Remove", effect: { opens: "dialog" } },
  { screen: "selection", control: "Clear selection", effect: { closes: ".bulk-bar" } },
  // The details view.
  { screen: "details", control: "Close book", effect: { closes: ".book-details" } },
  { screen: "details", control: "Previous book", effect: { changes: ".book-page h1" } },
  { screen: "details", control: /^Rate \d out of 5$/, effect: { command: "set_rating" } },
  { screen: "details", control: "Reading", effect: { current: true } },
  { screen: "details", control: "Want to read", effect: { command: "set_status" } },
  { screen: "details", control: "Unread", effect: { command: "set_status" } },
  { screen: "details", control: "Finished", effect: { command: "set_status" } },
  { screen: "details", control: "Read", effect: { opens: ".reader" } },
  { screen: "details", control: "Edit details (⌘E)", effect: { opens: "dialog.edit-details" } },
  { screen: "details", control: "Save a copy of the EPUB", effect: { command: "plugin:dialog|save" } },
  { screen: "details", control: "Add star", effect: { command: "set_starred" } },
  { screen: "details", control: "Dune, book 1", effect: { closes: ".book-details" } },
  { screen: "details", control: /^Edit series of Dune/, effect: { opens: ".series-editor" } },
  { screen: "details", control: "Click to change the title", effect: { opens: "textarea.title-field" } },
  { screen: "details", control: "Frank Herbert", effect: { closes: ".book-details" } },
  { screen: "details", control: "Edit description", effect: { opens: ".description-field textarea" } },
  { screen: "details", control: "Desert", effect: { closes: ".book-details" } },
  { screen: "details", control: "Edit tags", effect: { opens: ".book-tags .token-field" } },
  { screen: "details", control: "Open Dune", effect: { current: true } },
  { screen: "details", control: "Open Dune Messiah", effect: { changes: ".book-page h1" } },
  { screen: "details", control: "Send to Kobo", effect: { command: "kindle_settings" } },
  { screen: "selection", control: "Send to Kobo", effect: { command: "kindle_settings" } },
  // The drive chooser.
  { screen: "drive chooser", control: /^(Close|Cancel)$/, effect: { closes: "dialog" } },
  { screen: "drive chooser", control: "STICK", effect: { command: "remember_reader_drive" } },
  // The edit details dialog.
  { screen: "edit dialog", control: "Close editor", effect: { closes: "dialog" } },
  { screen: "edit dialog", control: "Cancel", effect: { closes: "dialog" } },
  { screen: "edit dialog", control: "Find metadata & cover", effect: { opens: ".metadata-lookup" } },
  { screen: "edit dialog", control: /^Remove (Frank Herbert|Desert)$/, effect: { closes: ".token" } },
  { screen: "edit dialog", control: "Remove from library", effect: { opens: ".remove-confirm" } },
  { screen: "edit dialog", control: "Save changes", effect: { command: "update_book_details" } },
  { screen: "edit dialog", control: /^(Title|Authors|Series|Position|Tags|Description|Publisher|Published|Language)$/, effect: { changes: "dialog form" }, value: "2.5" },
  // The small dialogs.
  { screen: "tags dialog", control: "Add tags", effect: { changes: "dialog form" }, value: "Sand" },
  { screen: "tags dialog", control: "Remove tag Desert", effect: { changes: "dialog form" } },
  { screen: "tags dialog", control: "Cancel", effect: { closes: "dialog" } },
  { screen: "remove dialog", control: "Cancel", effect: { closes: "dialog" } },
  { screen: "remove dialog", control: "Remove from library only", effect: { command: "remove_books" } },
  { screen: "collection editor", control: "Close editor", effect: { closes: "dialog" } },
  { screen: "collection editor", control: "Cancel", effect: { closes: "dialog" } },
  { screen: "collection editor", control: "Collection name", effect: { changes: "dialog form" }, value: "Weekend" },
  { screen: "collection editor", control: "Find books", effect: { changes: "dialog form" }, value: "emma" },
  { screen: "collection editor", control: "css:.collection-books input", effect: { changes: "dialog form" } },
  { screen: "collection editor", control: "Save collection", effect: { command: "save_collection" }, first: { "Collection name": "Weekend" } },
  // The settings page.
  { screen: "settings", control: "Close settings", effect: { closes: ".settings-page" } },
  { screen: "settings", control: "Language", effect: { changes: ".settings-page h1" }, value: "de" },
  { screen: "settings", control: "Automatic", effect: { current: true } },
  { screen: "settings", control: "Light", effect: { command: "plugin:window|set_theme" } },
  { screen: "settings", control: "Dark", effect: { command: "plugin:window|set_theme" } },
  { screen: "settings", control: /^(Smaller|Larger) text$/, effect: { changes: ".look-sample" } },
  { screen: "settings", control: "Serif", effect: { current: true } },
  { screen: "settings", control: "Paper", effect: { current: true } },
  { screen: "settings", control: /^(Sans|Book's own|White|Night)$/, effect: { changes: ".look-sample" } },
  { screen: "settings", control: "Import a Calibre library...", effect: { command: "plugin:dialog|open" } },
  { screen: "settings", control: "Open the folder", effect: { command: "show_library_folder" } },
  { screen: "settings", control: "Check for updates", effect: { command: "check_update" } },
  { screen: "settings", control: "Back up...", effect: { command: "plugin:dialog|save" } },
  { screen: "settings", control: "Restore a backup...", effect: { command: "plugin:dialog|open" } },
  { screen: "settings", control: "Lekta", effect: { current: true } },
  { screen: "settings", control: "My own server", effect: { opens: ".server-address" } },
  { screen: "settings", control: "Log in", effect: { opens: "dialog.account-dialog" } },
  { screen: "settings", control: /^(Terms of use|Privacy policy)$/, effect: { command: "open_link" } },
  { screen: "settings", control: "Your e-reader", effect: { changes: ".delivery-form" }, value: "kindle" },
  { screen: "settings", control: "support@lekta.app", effect: { command: "open_link" } },
  { screen: "settings", control: "Save", effect: { command: "save_kindle_settings" } },
  // Signed in, with circles.
  { screen: "circles", control: "My books", effect: { closes: ".settings-page" } },
  { screen: "circles", control: "The Lunds", effect: { closes: ".settings-page" } },
  { screen: "circles", control: "Log out", effect: { command: "sign_out" } },
  { screen: "circles", control: "css:.sync-head .switch", effect: { command: "set_sync" } },
  { screen: "circles", control: "Delete account...", effect: { opens: "dialog" } },
  { screen: "circles", control: "Join", effect: { command: "accept_invitation" } },
  { screen: "circles", control: "Decline", effect: { command: "decline_invitation" } },
  { screen: "circles", control: "Rename", effect: { opens: "dialog" } },
  { screen: "circles", control: "Remove ben@example.com", effect: { opens: "dialog" } },
  { screen: "circles", control: "Take back the invitation to cy@example.com", effect: { command: "take_back_invite" } },
  { screen: "circles", control: "Email address to invite", effect: { changes: ".circle-invite-form" }, value: "li@example.com" },
  { screen: "circles", control: "Invite", effect: { command: "invite_to_circle" }, first: { "Email address to invite": "li@example.com" } },
  { screen: "circles", control: "End the family...", effect: { opens: "dialog" } },
  { screen: "circles", control: "Start a circle of friends", effect: { opens: "dialog" } },
  { screen: "circle dialog", control: "Name", effect: { changes: "dialog form" }, value: "Readers" },
  { screen: "circle shelf", control: "Search this shelf", effect: { changes: ".circle-shelf-body" }, value: "solaris" },
  { screen: "circle shelf", control: "Whose books", effect: { changes: ".circle-shelf-body" }, value: "mine" },
  { screen: "circle shelf", control: "Choose books to share", effect: { opens: "dialog" } },
  { screen: "circle shelf", control: "Borrow", effect: { command: "borrow_book" } },
  { screen: "circle shelf", control: "Read", effect: { opens: ".reader" } },
  { screen: "circle shelf", control: "Share", effect: { command: "share_books" } },
  { screen: "circle shelf", control: "Stop sharing", effect: { command: "share_books" } },
  { screen: "share dialog", control: "Close", effect: { closes: "dialog" } },
  { screen: "share dialog", control: "Find books", effect: { changes: "dialog form" }, value: "dune" },
  { screen: "share dialog", control: /^(Select|Clear) all shown$/, effect: { changes: "dialog form" } },
  { screen: "share dialog", control: "css:.share-dialog input[type=checkbox]", effect: { changes: "dialog form" } },
  { screen: "share dialog", control: "Save", effect: { closes: "dialog" } },
  { screen: "circle dialog", control: "Cancel", effect: { closes: "dialog" } },
  { screen: "circle dialog", control: "Start", effect: { command: "create_circle" }, first: { Name: "Readers" } },
];

const matches = (row: Row, control: Control) =>
  typeof row.control === "string"
    ? row.control.startsWith("css:")
      ? control.matches(row.control.slice(4))
      : nameOf(control) === row.control
    : row.control.test(nameOf(control));

async function start(screen: keyof typeof screens) {
  shownAnswers = { ...answers, ...screenAnswers[screen] };
  render(<Root />);
  await act(settle);
  await screens[screen]();
  calls = [];
}

const shown = (selector: string) => document.querySelectorAll(selector).length;
const text = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.outerHTML).join("");

async function use(control: Control, value?: string) {
  await act(async () => {
    if (control instanceof HTMLSelectElement) {
      const other = [...control.options].find((o) => !o.disabled && !o.hidden && o.value !== control.value);
      fireEvent.change(control, { target: { value: value ?? other?.value } });
    } else if (control instanceof HTMLInputElement && control.type === "checkbox") {
      fireEvent.click(control);
    } else if (control instanceof HTMLInputElement || control instanceof HTMLTextAreaElement) {
      fireEvent.change(control, { target: { value: value ?? "x" } });
    } else {
      fireEvent.click(control);
    }
    await settle();
  });
}

describe("the frame's controls", () => {
  it.each(Object.keys(screens))("every control of the %s is in the table", async (screen) => {
    await start(screen);
    const unknown = reachable()
      .filter((control) => !rows.some((row) => matches(row, control)))
      .map((control) => `${control.tagName.toLowerCase()} "${nameOf(control)}"`);
    expect(unknown).toEqual([]);
  });

  it.each(rows.map((row) => [row.screen, String(row.control), row] as const))("%s: %s does what it says", async (_screen, _name, row) => {
    await start(row.screen);
    for (const [name, value] of Object.entries(row.first ?? {})) await use(button(name)!, value);
    const control = reachable().find((c) => matches(row, c));
    expect(control, "the control is shown and enabled").toBeDefined();
    const effect = row.effect;
    if ("current" in effect) {
      expect(control!.getAttribute("aria-pressed") === "true" || control!.hasAttribute("aria-current")).toBe(true);
      return;
    }
    const selector = "command" in effect ? "" : "opens" in effect ? effect.opens : "closes" in effect ? effect.closes : effect.changes;
    const before = { count: selector ? shown(selector) : 0, text: selector ? text(selector) : "" };
    if ("closes" in effect || "changes" in effect) expect(before.count, `${selector} is there before`).toBeGreaterThan(0);
    await use(control!, row.value);
    if ("command" in effect) expect(calls).toContain(effect.command);
    else if ("opens" in effect) expect(shown(effect.opens)).toBeGreaterThan(before.count);
    else if ("closes" in effect) expect(shown(effect.closes)).toBeLessThan(before.count);
    else expect(text(effect.changes)).not.toBe(before.text);
  });
});
