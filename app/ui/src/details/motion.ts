// The details view's moves: the cover opening and closing, and the page turn between books.
export const openingMs = 520;
export const closingMs = 400;
export const pageTurnMs = 440;
export const easing = "cubic-bezier(.45, .05, .25, 1)";

export const rotation = (degrees: number) => `perspective(2200px) rotateY(${degrees}deg)`;

/** Whether the page may animate: the platform can and the user has not asked for less motion. */
export function motionAllowed(element: Element | null): boolean {
  if (!element || typeof (element as HTMLElement).animate !== "function") return false;
  if (typeof window.matchMedia !== "function") return true;
  return !window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * The cover the view opens from and closes onto: `from` when it still belongs to the book,
 * else the cover in the book's card; only when it shows within its shelf.
 */
export function sourceCover(from: Element | null, bookId: number): HTMLElement | null {
  let cover: Element | null = null;
  if (from && from.isConnected && from.closest("[data-book]")?.getAttribute("data-book") === String(bookId)) cover = from;
  else cover = document.querySelector(`.book-card[data-book="${bookId}"] .cover`);
  if (!(cover instanceof HTMLElement)) return null;
  const box = cover.getBoundingClientRect();
  const shelf = cover.closest(".shelf");
  if (box.width <= 0 || !shelf) return null;
  const shelfBox = shelf.getBoundingClientRect();
  const middle = box.top + box.height / 2;
  return middle >= shelfBox.top && middle <= shelfBox.bottom ? cover : null;
}

export interface CoverParts {
  volume: HTMLElement;
  front: HTMLElement;
  left: HTMLElement;
  fading: HTMLElement[];
}

/** The cover animation set, running forwards (opening) over `duration`. */
export function coverAnimations(parts: CoverParts, source: HTMLElement | null, duration: number): Animation[] {
  const volumeBox = parts.volume.getBoundingClientRect();
  let start: Keyframe;
  if (source && volumeBox.width > 0 && volumeBox.height > 0) {
    const box = source.getBoundingClientRect();
    const scaleX = box.width / (volumeBox.width / 2);
    const scaleY = box.height / volumeBox.height;
    const x = box.left - volumeBox.left - (volumeBox.width / 2) * scaleX;
    const y = box.top - volumeBox.top;
    start = { transform: `translate(${x}px, ${y}px) scale(${scaleX}, ${scaleY})`, opacity: 1 };
  } else {
    start = { transform: `translate(${-volumeBox.width / 4}px, 24px) scale(.92)`, opacity: 0 };
  }
  const timing = { duration, fill: "both" as const };
  const end = { transform: "none", opacity: 1 };
  const volumeFrames: Keyframe[] = [
    { ...start, offset: 0, easing },
    ...(start.opacity === 0 ? [{ opacity: 1, offset: 0.3, easing }] : []),
    { ...end, offset: 0.82 },
    { ...end, offset: 1 },
  ];
  return [
    parts.volume.animate(volumeFrames, timing),
    parts.front.animate(
      [
        { transform: rotation(0), offset: 0 },
        { transform: rotation(0), offset: 0.16, easing },
        { transform: rotation(-180), offset: 1 },
      ],
      timing,
    ),
    parts.left.animate(
      [
        { transform: rotation(180), offset: 0 },
        { transform: rotation(180), offset: 0.16, easing },
        { transform: rotation(0), offset: 1 },
      ],
      timing,
    ),
    ...parts.fading.map((element) => element.animate([{ opacity: 0 }, { opacity: 1 }], timing)),
  ];
}

/** A page as it is now, for a page turn: a deep copy, inert, hidden from assistive technology, without ids. */
export function pageCopy(page: HTMLElement, mark: "away" | "under"): HTMLElement {
  const copy = page.cloneNode(true) as HTMLElement;
  copy.removeAttribute("id");
  copy.querySelectorAll("[id]").forEach((element) => element.removeAttribute("id"));
  copy.setAttribute("aria-hidden", "true");
  copy.inert = true;
  copy.classList.add("page-copy", mark);
  return copy;
}
