import { describe, expect, it } from "vitest";
import { saveShares } from "./shareInBatches";

describe("saveShares", () => {
  it.each([
    // removed, added, requests as [number of uuids, share]
    [3, 2500, [[3, false], [1000, true], [1000, true], [500, true]]],
    [0, 1000, [[1000, true]]],
    [1001, 0, [[1000, false], [1, false]]],
    [0, 0, []],
  ])("%i taken out and %i added", async (removedCount, addedCount, requests) => {
    const uuids = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i}`);
    const removed = uuids("r", removedCount);
    const added = uuids("a", addedCount);
    const sent: string[][] = [];
    const made: [number, boolean][] = [];
    let running = 0;
    await saveShares("c1", removed, added, async (circle, books, share) => {
      expect([circle, running]).toEqual(["c1", 0]);
      running++;
      await new Promise((resolve) => setTimeout(resolve, 1));
      running--;
      sent.push(books);
      made.push([books.length, share]);
      return null;
    });
    expect(made).toEqual(requests);
    expect(sent.flat()).toEqual([...removed, ...added]);
  });

  it("stops at the first failure", async () => {
    const made: boolean[] = [];
    const failing = saveShares("c1", ["r"], ["a"], async (_circle, _books, share) => {
      made.push(share);
      throw "That circle no longer exists.";
    });
    await expect(failing).rejects.toBe("That circle no longer exists.");
    expect(made).toEqual([false]);
  });
});
