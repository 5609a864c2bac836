import { describe, expect, it } from "vitest";
import { firstIndexWhere } from "./Paginator";

describe("firstIndexWhere", () => {
  it.each([
    [[], 0],
    [[false], 1],
    [[true], 0],
    [[false, false, true, true, true], 2],
    [[false, false, false, false, true], 4],
    [[true, true, true], 0],
  ])("%j", (values, expected) => {
    const asked: number[] = [];
    const found = firstIndexWhere(values.length, (i) => (asked.push(i), values[i]));
    expect(found).toBe(expected);
    expect(asked.length).toBeLessThanOrEqual(Math.ceil(Math.log2(values.length + 1)));
  });
});
