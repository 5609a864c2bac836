// Sharing many books with a circle, or no longer sharing them, in requests of at most 1000
// uuids, one after the other.
import { appApi } from "../api";

export const shareBatchSize = 1000;

export async function shareInBatches(
  circle: string,
  uuids: readonly string[],
  share: boolean,
  shareBooks: typeof appApi.shareBooks = appApi.shareBooks,
): Promise<void> {
  for (let start = 0; start < uuids.length; start += shareBatchSize) {
    await shareBooks(circle, uuids.slice(start, start + shareBatchSize), share);
  }
}

/** Saves a new choice of shared books: first stops sharing those taken out, then shares those added. */
export async function saveShares(
  circle: string,
  removed: readonly string[],
  added: readonly string[],
  shareBooks: typeof appApi.shareBooks = appApi.shareBooks,
): Promise<void> {
  await shareInBatches(circle, removed, false, shareBooks);
  await shareInBatches(circle, added, true, shareBooks);
}
