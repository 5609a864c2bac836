// Drag regions: a left-button press on an element marked `data-drag-region` moves the window,
// a double click on it toggles maximisation. A press on a button, link, form control or other
// interactive element inside a region does not drag unless that element is marked itself.
import { invoke } from "./transport";

const interactive = [
  "a[href]",
  "button",
  "input",
  "select",
  "textarea",
  "label",
  "summary",
  "option",
  "[contenteditable]:not([contenteditable='false'])",
  "[role='button']",
  "[role='link']",
  "[role='checkbox']",
  "[role='radio']",
  "[role='switch']",
  "[role='tab']",
  "[role='menuitem']",
  "[role='option']",
  "[role='slider']",
  "[role='textbox']",
].join(",");

/** The drag region a press on `target` starts, or null when the press belongs to a control. */
export function dragRegionOf(target: EventTarget | null): Element | null {
  let node: Element | null =
    target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  for (; node; node = node.parentElement) {
    if (node.hasAttribute("data-drag-region")) return node;
    if (node.matches(interactive)) return null;
  }
  return null;
}

function onMouseDown(event: MouseEvent): void {
  if (event.button !== 0 || !dragRegionOf(event.target)) return;
  event.preventDefault();
  const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
  invoke(command, { label: "main" }).catch(() => {
    // Nothing to tell the user: the window just stays where it is.
  });
}

/** Starts handling drag regions in `doc`; returns the function that stops it. */
export function installDragRegions(doc: Document = document): () => void {
  doc.addEventListener("mousedown", onMouseDown);
  return () => doc.removeEventListener("mousedown", onMouseDown);
}
