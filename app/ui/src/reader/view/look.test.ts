import { afterEach, describe, expect, it } from "vitest";
import { layoutStyleSheet } from "./layoutSheet";
import { defaultLook, loadLook, pageLayout, readerScales, saveLook, stepScale, type ReaderLook } from "./look";

afterEach(() => localStorage.clear());

describe("the stored look", () => {
  const defaults = defaultLook(false);
  it.each<[string, string | null, ReaderLook]>([
    ["nothing stored", null, defaults],
    ["all values valid", '{"scale":1.9,"font":"book","paper":"white"}', { scale: 1.9, font: "book", paper: "white" }],
    ["a scale between the steps", '{"scale":1.2,"font":"sans"}', { ...defaults, font: "sans" }],
    ["a scale as text", '{"scale":"1.3","paper":"night"}', { ...defaults, paper: "night" }],
    ["unknown font and paper", '{"scale":0.85,"font":"Comic","paper":"sepia"}', { ...defaults, scale: 0.85 }],
    ["broken JSON", "{scale:", defaults],
    ["JSON that is not an object", "null", defaults],
  ])("%s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem("lekta.reader", stored);
    expect(loadLook()).toEqual(expected);
  });

  it("is saved as scale, font and paper and read back", () => {
    saveLook({ scale: 0.95, font: "sans", paper: "night" });
    expect(localStorage.getItem("lekta.reader")).toBe('{"scale":0.95,"font":"sans","paper":"night"}');
    expect(loadLook()).toEqual({ scale: 0.95, font: "sans", paper: "night" });
  });

  it("defaults to the night paper when the desktop prefers dark", () => {
    expect(defaultLook(true)).toEqual({ scale: 1.15, font: "serif", paper: "night" });
  });
});

describe("stepScale", () => {
  it("walks the eight sizes and stops at either end", () => {
    const up: number[] = [];
    let look: ReaderLook = { scale: 0.85, font: "serif", paper: "paper" };
    for (let i = 0; i < 10; i++) up.push((look = stepScale(look, 1)).scale);
    expect(up).toEqual([...readerScales.slice(1), 1.9, 1.9, 1.9]);
    expect(stepScale({ ...look, scale: 0.85 }, -1).scale).toBe(0.85);
    const top = { ...look, scale: 1.9 };
    expect(stepScale(top, 1)).toBe(top);
  });
});

describe("the layout sheet", () => {
  const look: ReaderLook = { scale: 1.3, font: "sans", paper: "paper" };

  it("lays the body out in columns of the text area's height, with the look's colours", () => {
    const layout = pageLayout(look, 900, 600, 2);
    const sheet = layoutStyleSheet(layout, 900 / 1.3, 600 / 1.3, 104 / 1.3);
    expect(layout).toMatchObject({ gap: 104, ink: "#24211b", accent: "#14734f", recolor: false });
    expect(sheet).toContain(`height: ${600 / 1.3}px !important`);
    expect(sheet).toContain("columns: auto 2 !important");
    expect(sheet).toContain(`column-gap: ${104 / 1.3}px !important`);
    expect(sheet).toContain("a { color: #14734f; }");
    expect(sheet).toContain("body :not(pre, code, pre *, code *) { font-family: -apple-system, BlinkMacSystemFont, sans-serif !important; }");
    expect(sheet).not.toContain("transparent !important");
  });

  it("leaves the book's own typeface and recolours for the night paper", () => {
    const sheet = layoutStyleSheet(pageLayout({ ...look, font: "book", paper: "night" }, 500, 400, 1), 384, 300, 80);
    expect(sheet).toContain("columns: 384px 1 !important");
    expect(sheet).toContain("html { font-family: Georgia, serif; }");
    expect(sheet).not.toContain("body :not(pre");
    expect(sheet).toContain("body, body :not(a, a *, svg *) { color: #d8d1c3 !important; }");
    expect(sheet).toContain("border-color: #d8d1c355 !important");
    expect(sheet).toContain("a, a * { color: #8fd0b0 !important; }");
    expect(sheet).toContain("img { filter: brightness(.88); }");
  });
});
