// The few framework services the command client needs beyond commands and events: the
// window theme and file drag-and-drop. They come from the transport in ../native.
import * as native from "../native";

export type WindowTheme = "light" | "dark" | null;

/** One file drag-and-drop event of the web view; `paths` are absolute, set on "drop". */
export interface DragDropEvent {
  type: "enter" | "over" | "leave" | "drop";
  paths?: string[];
}

interface WindowServices {
  setTheme(theme: WindowTheme): Promise<void>;
  onDragDrop(handler: (event: DragDropEvent) => void): Promise<native.Unlisten>;
}

// Looked up at call time so that a transport without one of these services fails the call
// instead of the whole page script.
const services = native as unknown as Partial<WindowServices>;

function missing(name: keyof WindowServices): Error {
  return new Error(`${name} is not available`);
}

export async function setWindowTheme(theme: WindowTheme): Promise<void> {
  if (!services.setTheme) throw missing("setTheme");
  await services.setTheme(theme);
}

export async function onWindowDragDrop(handler: (event: DragDropEvent) => void): Promise<native.Unlisten> {
  if (!services.onDragDrop) throw missing("onDragDrop");
  return services.onDragDrop(handler);
}
