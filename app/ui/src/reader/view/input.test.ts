import { describe, expect, it } from "vitest";
import { keyAction, WheelGesture, type KeyPress } from "./input";

function press(key: string, extra: Partial<KeyPress> = {}): KeyPress {
  return { key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, target: document.body, ...extra };
}

describe("keyAction", () => {
  const button = document.createElement("button");
  const insideButton = document.createElement("span");
  button.append(insideButton);
  const select = document.createElement("select");

  it.each<[string, KeyPress, string | null]>([
    ["Ctrl+=", press("=", { ctrlKey: true }), "larger"],
    ["Meta++", press("+", { metaKey: true }), "larger"],
    ["Ctrl+-", press("-", { ctrlKey: true }), "smaller"],
    ["Ctrl+Alt+=", press("=", { ctrlKey: true, altKey: true }), null],
    ["Ctrl+ArrowRight", press("ArrowRight", { ctrlKey: true }), null],
    ["Alt+ArrowLeft", press("ArrowLeft", { altKey: true }), null],
    ["Escape", press("Escape"), "escape"],
    ["ArrowRight", press("ArrowRight"), "next"],
    ["PageDown", press("PageDown"), "next"],
    ["ArrowLeft", press("ArrowLeft"), "previous"],
    ["PageUp", press("PageUp"), "previous"],
    ["Space", press(" "), "next"],
    ["Shift+Space", press(" ", { shiftKey: true }), "previous"],
    ["Space on a button", press(" ", { target: button }), null],
    ["Space inside a button", press(" ", { target: insideButton }), null],
    ["Space on a select", press(" ", { target: select }), null],
    ["ArrowRight on a button", press("ArrowRight", { target: button }), "next"],
    ["a letter", press("a"), null],
  ])("%s", (_, given, expected) => {
    expect(keyAction(given)).toBe(expected);
  });
});

describe("WheelGesture", () => {
  it("turns once for one long swipe, whatever its length", () => {
    const gesture = new WheelGesture();
    const turns = [1000, 1016, 1032, 1048, 1064, 1080, 1096].map((time) => gesture.take(time, 0, 15));
    expect(turns).toEqual([0, 0, 1, 0, 0, 0, 0]);
  });

  it("turns again for a second swipe after a pause, and backwards for a negative sum", () => {
    const gesture = new WheelGesture();
    expect([gesture.take(1000, 0, 50), gesture.take(1100, 0, 50), gesture.take(1261, 0, -50)]).toEqual([1, 0, -1]);
  });

  it("counts the horizontal delta when it is the larger one", () => {
    const gesture = new WheelGesture();
    expect([gesture.take(500, -30, 5), gesture.take(510, -30, 5)]).toEqual([0, -1]);
  });

  it("needs more than the distance", () => {
    const gesture = new WheelGesture();
    expect([gesture.take(500, 0, 20), gesture.take(510, 0, 20), gesture.take(520, 0, 0.5)]).toEqual([0, 0, 1]);
  });
});
