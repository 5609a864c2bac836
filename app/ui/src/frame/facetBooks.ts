import { useEffect, useRef, useState } from "react";
import type { Book } from "../api";

/** From this many books on, the first listing's facets wait for the shelf's first paint. */
export const facetsAfterPaintFrom = 1000;

const noBooks: readonly Book[] = [];

/**
 * The books the sidebar's facets are counted from. Counting walks every book and places every
 * author, series and tag name in order, which on a large library is a good part of the time
 * from the first listing to the painted shelf: a large first listing is counted once the
 * frame that shows the shelf has been painted, and every later listing at once.
 */
export function useFacetBooks(books: readonly Book[]): readonly Book[] {
  const counted = useRef(false);
  const [waited, setWaited] = useState(false);
  const waits = !waited && !counted.current && books.length >= facetsAfterPaintFrom;
  if (!waits && books.length > 0) counted.current = true;
  useEffect(() => {
    if (!waits) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A task queued from a frame's callback runs once that frame is painted.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setWaited(true));
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [waits]);
  return waits ? noBooks : books;
}
