// The page's only transport to the native side. Nothing outside this folder knows how
// commands, events, dialogs and window requests travel.
import { installDragRegions } from "./dragRegions";
import { listen, type Unlisten } from "./events";
import { invoke } from "./transport";

export { convertFileSrc, errorText, invoke } from "./transport";
export { listen, type Unlisten } from "./events";
export { dragRegionOf, installDragRegions } from "./dragRegions";

export type WindowTheme = "light" | "dark" | null;

/** One file drag-and-drop event of the window; `paths` (absolute) come with "drop". */
export interface DragDropEvent {
  type: "enter" | "over" | "leave" | "drop";
  paths?: string[];
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** The native event that carries file drag-and-drop. */
export const dragDropEvent = "lekta://drag-drop";

/**
 * Shows the native open dialog; resolves with null when cancelled, else with the chosen path
 * (or, with `multiple`, the list of chosen paths).
 */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

/** Shows the native save dialog; resolves with the chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

/** Sets the window's theme; null follows the desktop's. */
export async function setTheme(theme: WindowTheme): Promise<void> {
  await invoke("plugin:window|set_theme", { label: "main", value: theme });
}

/** Listens to files dragged onto the window and dropped on it. */
export function onDragDrop(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
  return listen<DragDropEvent>(dragDropEvent, handler);
}

// The page's drag regions work from the moment the transport loads (once, however often
// the module is loaded).
declare global {
  interface Window {
    __lekta_drag_regions?: () => void;
  }
}
if (typeof window !== "undefined" && typeof document !== "undefined" && !window.__lekta_drag_regions) {
  window.__lekta_drag_regions = installDragRegions(document);
}
