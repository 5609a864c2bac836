// Drag regions: a left-button press on an element marked `data-drag-region` moves the window
// as the pointer moves, a double click on it toggles maximisation. A press on a button, link, form control or other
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

// The move starts with the first motion of the held button, not on the press itself, so a
// click or the first half of a double click never hands the pointer to the window manager.
let pendingDrag: (() => void) | null = null;

function endPendingDrag(): void {
  pendingDrag?.();
  pendingDrag = null;
}

function onMouseDown(event: MouseEvent): void {
  if (event.button !== 0 || !dragRegionOf(event.target)) return;
  event.preventDefault();
  endPendingDrag();
  const send = (command: string) =>
    invoke(command, { label: "main" }).catch(() => {
      // Nothing to tell the user: the window just stays as it is.
    });
  if (event.detail === 2) {
    send("plugin:window|internal_toggle_maximize");
    return;
  }
  const doc = (event.target as Node).ownerDocument ?? document;
  const onMove = (move: MouseEvent) => {
    endPendingDrag();
    if (move.buttons & 1) send("plugin:window|start_dragging");
  };
  doc.addEventListener("mousemove", onMove);
  doc.addEventListener("mouseup", endPendingDrag);
  pendingDrag = () => {
    doc.removeEventListener("mousemove", onMove);
    doc.removeEventListener("mouseup", endPendingDrag);
  };
}

/** Starts handling drag regions in `doc`; returns the function that stops it. */
export function installDragRegions(doc: Document = document): () => void {
  doc.addEventListener("mousedown", onMouseDown);
  return () => {
    doc.removeEventListener("mousedown", onMouseDown);
    endPendingDrag();
  };
}
