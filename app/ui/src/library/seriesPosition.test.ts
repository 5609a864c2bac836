import { describe, expect, it } from "vitest";
import { parseSeriesPosition } from "./seriesPosition";

describe("parseSeriesPosition", () => {
  const read: [string, number | null][] = [
    ["", null],
    ["   ", null],
    ["2", 2],
    [" 2,5 ", 2.5],
    ["0", 0],
    ["1e1", 10],
    ["0x10", 16],
    ["0b11", 3],
  ];
  it.each(read)("reads %j", (typed, value) => {
    expect(parseSeriesPosition(typed)).toEqual({ ok: true, value });
  });

  const refused = ["-1", "two", "Infinity", "2,5,1", "1.2.3"];
  it.each(refused)("refuses %j with the trimmed text", (typed) => {
    expect(parseSeriesPosition(` ${typed} `)).toEqual({
      ok: false,
      error: `"${typed}" is not a position in a series. Use a number such as 2 or 2.5.`,
    });
  });
});
