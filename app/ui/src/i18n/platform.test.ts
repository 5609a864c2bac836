import { describe, expect, it } from "vitest";
import { platformOf } from "./platform";

describe("platformOf", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "linux"],
    ["Mozilla/5.0 (X11; FreeBSD amd64) AppleWebKit/605.1.15", "linux"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15", "mac"],
    ["Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36", "mac"],
  ] as const)("%s is %s", (userAgent, expected) => {
    expect(platformOf(userAgent)).toBe(expected);
  });
});
