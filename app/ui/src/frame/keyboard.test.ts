import { describe, expect, it } from "vitest";
import { decideKey, type KeyContext, type KeyPress } from "./keyboard";

const shelf: KeyContext = {
  dialogOpen: false,
  readerOpen: false,
  settingsShown: false,
  detailsOpen: false,
  busy: false,
  focus: "other",
  searchText: "",
  selecting: false,
};

function press(keys: string): KeyPress {
  const parts = keys.split("+");
  const key = parts.pop()!;
  return {
    key,
    ctrlKey: parts.includes("Ctrl"),
    metaKey: parts.includes("Meta"),
    altKey: parts.includes("Alt"),
    shiftKey: parts.includes("Shift"),
    defaultPrevented: false,
  };
}

describe("keyboard map", () => {
  const cases: [string, string, Partial<KeyContext>, string | null, boolean][] = [
    ["settings from anywhere", "Ctrl+,", { detailsOpen: true }, "openSettings", true],
    ["settings with Meta", "Meta+,", {}, "openSettings", true],
    ["not with Shift", "Ctrl+Shift+,", {}, null, false],
    ["not with Alt", "Ctrl+Alt+o", {}, null, false],
    ["Esc closes the settings", "Escape", { settingsShown: true }, "closeSettings", false],
    ["Esc in a settings input stays there", "Escape", { settingsShown: true, focus: "input" }, null, false],
    ["Esc in a settings menu stays there", "Escape", { settingsShown: true, focus: "menu" }, null, false],
    ["other keys do nothing on the settings page", "Ctrl+f", { settingsShown: true }, null, false],
    ["add books from the settings page", "Ctrl+o", { settingsShown: true }, "addBooks", true],
    ["add books from the shelf", "Ctrl+O", {}, "addBooks", true],
    ["find on the shelf", "Ctrl+f", {}, "focusSearch", true],
    ["find left to the page in details", "Ctrl+f", { detailsOpen: true }, null, false],
    ["select all on the shelf", "Meta+a", {}, "selectAll", true],
    ["select all not in an input", "Ctrl+a", { focus: "search" }, null, false],
    ["select all left to the page in details", "Ctrl+a", { detailsOpen: true }, null, false],
    ["edit the open book", "Ctrl+e", { detailsOpen: true }, "editBook", true],
    ["no edit while busy", "Ctrl+e", { detailsOpen: true, busy: true }, null, false],
    ["no edit without a book", "Ctrl+e", {}, null, false],
    ["Esc empties the search", "Escape", { focus: "search", searchText: "dune", selecting: true }, "clearSearch", false],
    ["Esc in an empty search clears the selection", "Escape", { focus: "search", selecting: true }, "clearSelection", false],
    ["Esc clears the selection", "Escape", { selecting: true }, "clearSelection", false],
    ["Esc with nothing to do", "Escape", {}, null, false],
    ["nothing while a dialog is open", "Ctrl+,", { dialogOpen: true }, null, false],
    ["nothing while reading", "Ctrl+o", { readerOpen: true }, null, false],
  ];
  it.each(cases)("%s", (_name, keys, context, command, prevent) => {
    expect(decideKey(press(keys), { ...shelf, ...context })).toEqual({ command, preventDefault: prevent });
  });

  it("leaves a key press that another part handled", () => {
    expect(decideKey({ ...press("Ctrl+,"), defaultPrevented: true }, shelf).command).toBeNull();
  });
});
