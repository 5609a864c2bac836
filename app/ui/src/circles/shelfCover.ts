// The covers of other members' books, fetched once per owner and cover while the page lives.
// A failed request leaves the cache, so the next card that shows the cover asks again.
import { appApi } from "../api";
import type { ShelfBook } from "./shelfFacts";

const covers = new Map<string, Promise<string>>();

/** The object address of the copy's cover; rejects when there is none or it cannot be had. */
export function shelfCoverUrl(circle: string, copy: ShelfBook, shelfCover: typeof appApi.shelfCover = appApi.shelfCover): Promise<string> {
  if (!copy.cover) return Promise.reject(new Error("no cover"));
  const key = `${copy.owner}/${copy.cover.sha}`;
  let request = covers.get(key);
  if (!request) {
    request = shelfCover(circle, copy.owner, copy.cover.sha);
    covers.set(key, request);
    request.catch(() => {
      if (covers.get(key) === request) covers.delete(key);
    });
  }
  return request;
}

/** Forgets every cover; for tests that start a fresh page. */
export function forgetShelfCovers(): void {
  covers.clear();
}
