// The frame's keyboard map: which key press does what in which state of the window.

export type KeyCommand =
  | "openSettings"
  | "closeSettings"
  | "focusSearch"
  | "addBooks"
  | "editBook"
  | "selectAll"
  | "clearSearch"
  | "clearSelection";

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  defaultPrevented: boolean;
}

export interface KeyContext {
  /** One of the frame's dialogs is open. */
  dialogOpen: boolean;
  readerOpen: boolean;
  settingsShown: boolean;
  detailsOpen: boolean;
  busy: boolean;
  /** Where the focus is: an input element (the search field counts), a menu, or elsewhere. */
  focus: "search" | "input" | "menu" | "other";
  searchText: string;
  selecting: boolean;
}

export interface KeyDecision {
  command: KeyCommand | null;
  /** Whether the page's default handling of the key is suppressed. */
  preventDefault: boolean;
}

/** "⌘": Ctrl or Meta held with neither Alt nor Shift. */
function commandHeld(press: KeyPress): boolean {
  return (press.ctrlKey || press.metaKey) && !press.altKey && !press.shiftKey;
}

const nothing: KeyDecision = { command: null, preventDefault: false };

export function decideKey(press: KeyPress, context: KeyContext): KeyDecision {
  if (press.defaultPrevented || context.dialogOpen || context.readerOpen) return nothing;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  const command = commandHeld(press);
  const inInput = context.focus === "input" || context.focus === "search";
  if (command && key === ",") return { command: "openSettings", preventDefault: true };
  if (command && key === "o") return { command: "addBooks", preventDefault: true };
  if (context.settingsShown) {
    if (key === "Escape" && !inInput && context.focus !== "menu") return { command: "closeSettings", preventDefault: false };
    return nothing;
  }
  if (context.detailsOpen) {
    if (command && key === "e" && !context.busy) return { command: "editBook", preventDefault: true };
    if (command && (key === "f" || key === "a")) return nothing;
  }
  if (command && key === "f") return { command: "focusSearch", preventDefault: true };
  if (command && key === "a" && !inInput) return { command: "selectAll", preventDefault: true };
  if (key === "Escape") {
    if (context.focus === "search" && context.searchText !== "") return { command: "clearSearch", preventDefault: false };
    if (context.selecting) return { command: "clearSelection", preventDefault: false };
  }
  return nothing;
}

/** The focus target's kind, as the keyboard map distinguishes it. */
export function focusKind(element: Element | null, searchField: Element | null): KeyContext["focus"] {
  if (!element) return "other";
  if (searchField && element === searchField) return "search";
  const tag = element.tagName;
  if (tag === "SELECT" || element.getAttribute("role") === "menu" || element.closest("[role=menu]")) return "menu";
  if (tag === "INPUT" || tag === "TEXTAREA" || (element as HTMLElement).isContentEditable) return "input";
  return "other";
}
