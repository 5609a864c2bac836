// What the reader makes of key presses and wheel events.

export type KeyAction = "larger" | "smaller" | "escape" | "next" | "previous";

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

function isFromControl(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("button, input, select") !== null;
}

/** The reader's action for a key press, or null when it has none. */
export function keyAction(press: KeyPress): KeyAction | null {
  if ((press.ctrlKey || press.metaKey) && !press.altKey) {
    if (press.key === "+" || press.key === "=") return "larger";
    if (press.key === "-") return "smaller";
    return null;
  }
  if (press.ctrlKey || press.metaKey || press.altKey) return null;
  switch (press.key) {
    case "Escape":
      return "escape";
    case "ArrowRight":
    case "PageDown":
      return "next";
    case "ArrowLeft":
    case "PageUp":
      return "previous";
    case " ":
      if (isFromControl(press.target)) return null;
      return press.shiftKey ? "previous" : "next";
    default:
      return null;
  }
}

/** Wheel events more than this many milliseconds apart belong to different gestures. */
export const gesturePause = 160;
/** The distance a gesture travels before it turns the page. */
export const gestureDistance = 40;

/**
 * One wheel or trackpad gesture turns at most one page: the deltas of its events are added up,
 * and the page turns the first time the sum passes the distance.
 */
export class WheelGesture {
  private last = 0;
  private sum = 0;
  private done = false;

  /** Takes one event; answers +1 or −1 when the page should turn now, else 0. */
  take(time: number, deltaX: number, deltaY: number): 1 | -1 | 0 {
    if (time - this.last > gesturePause) {
      this.sum = 0;
      this.done = false;
    }
    this.last = time;
    this.sum += Math.abs(deltaX) > Math.abs(deltaY) ? deltaX : deltaY;
    if (this.done || Math.abs(this.sum) <= gestureDistance) return 0;
    this.done = true;
    return this.sum > 0 ? 1 : -1;
  }
}
