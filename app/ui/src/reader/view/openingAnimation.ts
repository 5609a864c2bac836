// The reader's opening and closing: the spread grows out of the open book's volume (or rises
// a little when there is none) and shrinks back into it.
import { motionAllowed } from "./motion";

const easing = "cubic-bezier(.45, .05, .25, 1)";

function startTransform(spread: HTMLElement): string {
  const volume = document.querySelector(".volume");
  if (volume === null) return "translateY(24px)";
  const from = volume.getBoundingClientRect();
  const to = spread.getBoundingClientRect();
  const sx = to.width > 0 ? from.width / to.width : 1;
  const sy = to.height > 0 ? from.height / to.height : 1;
  return `translate(${from.left - to.left}px, ${from.top - to.top}px) scale(${sx}, ${sy})`;
}

/**
 * Plays the opening forwards or the closing backwards; the answer resolves when it has ended
 * or was cancelled. Null when the platform cannot or should not animate.
 */
export function playOpening(root: HTMLElement, spread: HTMLElement, closing: boolean): Promise<void> | null {
  if (!motionAllowed(root) || !motionAllowed(spread)) return null;
  const timing: KeyframeAnimationOptions = {
    duration: closing ? 320 : 420,
    easing,
    fill: "both",
    direction: closing ? "reverse" : "normal",
  };
  const moves = [
    spread.animate(
      [
        { transformOrigin: "0 0", transform: startTransform(spread) },
        { transformOrigin: "0 0", transform: "none" },
      ],
      timing,
    ),
    root.animate([{ opacity: 0 }, { opacity: 1, offset: 0.5 }, { opacity: 1 }], timing),
  ];
  return Promise.all(moves.map((move) => move.finished.then(() => undefined, () => undefined))).then(() => undefined);
}
