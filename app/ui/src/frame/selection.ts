// The selection rules of the shelf: selecting clicks, Shift ranges and picking a book.
import type { Book } from "../api";

export interface Selection {
  ids: ReadonlySet<number>;
  anchor: number | null;
}

/**
 * A selecting click: with a range and an anchor among the shown books, every shown book from
 * the anchor to the clicked one is added (nothing is taken out, the anchor stays); otherwise the
 * clicked book is toggled and becomes the anchor.
 */
export function selectingClick(selection: Selection, id: number, range: boolean, shown: readonly Book[]): Selection {
  if (range && selection.anchor !== null) {
    const from = shown.findIndex((book) => book.id === selection.anchor);
    const to = shown.findIndex((book) => book.id === id);
    if (from >= 0 && to >= 0) {
      const ids = new Set(selection.ids);
      for (let i = Math.min(from, to); i <= Math.max(from, to); i++) ids.add(shown[i].id);
      return { ids, anchor: selection.anchor };
    }
  }
  const ids = new Set(selection.ids);
  if (!ids.delete(id)) ids.add(id);
  return { ids, anchor: id };
}

/** Whether a click on a card's open button selects rather than opens the book. */
export function clickSelects(selection: Selection, toggle: boolean, range: boolean): boolean {
  return toggle || range || selection.ids.size > 0;
}

/**
 * Picks a shown book other than the open one, preferring books not finished; none when no book
 * is left. `random` gives a number in [0, 1).
 */
export function pickOne(shown: readonly Book[], openId: number | null, random: () => number = Math.random): Book | undefined {
  const others = shown.filter((book) => book.id !== openId);
  const unfinished = others.filter((book) => book.status !== "finished");
  const pool = unfinished.length > 0 ? unfinished : others;
  if (pool.length === 0) return undefined;
  return pool[Math.min(pool.length - 1, Math.floor(random() * pool.length))];
}
