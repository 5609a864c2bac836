import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  setTheme: vi.fn(),
}));
vi.mock("../native", () => native);

import { applyAppearance, applyPlatformClass, readAppearance, saveAppearance, startAppearance } from "./appearance";

beforeEach(() => {
  native.setTheme.mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  document.documentElement.className = "";
});

describe("readAppearance", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["Dark", "system"],
    ["", "system"],
    [null, "system"],
  ] as const)("reads %s as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("lekta.appearance", stored);
    expect(readAppearance()).toBe(expected);
  });

  it("counts a failed read as system", () => {
    localStorage.setItem("lekta.appearance", "dark");
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("storage disabled");
    });
    expect(readAppearance()).toBe("system");
  });
});

describe("applyAppearance and saveAppearance", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", null],
  ] as const)("%s sets the window theme to %s", async (appearance, theme) => {
    await applyAppearance(appearance);
    expect(native.setTheme).toHaveBeenCalledWith(theme);
  });

  it("stores the appearance once it is applied", async () => {
    await saveAppearance("dark");
    await saveAppearance("system");
    expect(native.setTheme.mock.calls).toEqual([["dark"], [null]]);
    expect(localStorage.getItem("lekta.appearance")).toBe("system");
  });

  it("keeps the stored appearance when the theme is refused", async () => {
    localStorage.setItem("lekta.appearance", "light");
    native.setTheme.mockRejectedValueOnce("refused");
    await expect(saveAppearance("dark")).rejects.toBe("refused");
    expect(readAppearance()).toBe("light");
  });

  it("applies even when the choice cannot be stored", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await expect(saveAppearance("dark")).resolves.toBeUndefined();
    expect(native.setTheme).toHaveBeenCalledWith("dark");
  });
});

describe("at load", () => {
  it("applies nothing for the system appearance", async () => {
    localStorage.setItem("lekta.appearance", "sepia");
    await startAppearance();
    expect(native.setTheme).not.toHaveBeenCalled();
  });

  it("restores a chosen appearance and logs a failure", async () => {
    localStorage.setItem("lekta.appearance", "dark");
    native.setTheme.mockRejectedValueOnce(new Error("refused"));
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await startAppearance();
    expect(native.setTheme).toHaveBeenCalledWith("dark");
    expect(log).toHaveBeenCalledWith("appearance not applied:", expect.any(Error));
  });

  it.each([
    ["linux", "linux"],
    ["windows", "windows"],
    ["mac", ""],
  ] as const)("marks the root for %s", (platform, className) => {
    applyPlatformClass(document.documentElement, platform);
    expect(document.documentElement.className).toBe(className);
  });
});
