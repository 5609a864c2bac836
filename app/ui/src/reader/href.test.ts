import { describe, expect, it } from "vitest";
import { decodeSafely, resolveHref } from "./href";

describe("resolveHref", () => {
  it.each([
    // [document, link, path, fragment]
    ["text/ch1.xhtml", "../images/a.png", "images/a.png", ""],
    ["text/ch1.xhtml", "ch2.xhtml#part-2", "text/ch2.xhtml", "part-2"],
    ["text/ch1.xhtml", "#note", "text/ch1.xhtml", "note"],
    ["text/ch1.xhtml", "", "text/ch1.xhtml", ""],
    ["text/ch1.xhtml", "/styles/main.css", "styles/main.css", ""],
    ["OEBPS/text/ch1.xhtml", "./../../x.xhtml", "x.xhtml", ""],
    ["text/ch1.xhtml", "../../../../escape.xhtml", "escape.xhtml", ""],
    ["text/ch1.xhtml", "a//b/./c.xhtml", "text/a/b/c.xhtml", ""],
    ["ch1.xhtml", "My%20Chapter.xhtml#Caf%C3%A9", "My Chapter.xhtml", "Café"],
    ["ch1.xhtml", "100%.xhtml#50%", "100%.xhtml", "50%"],
    ["ch1.xhtml", "a.xhtml?x=1#y", "a.xhtml", "y"],
    ["ch1.xhtml", "a.xhtml#first#second", "a.xhtml", "first"],
    ["ch1.xhtml", "#caf%C3%A9", "ch1.xhtml", "café"],
  ])("in %s, %s leads to %s #%s", (document, href, path, fragment) => {
    expect(resolveHref(document, href)).toEqual({ path, fragment });
  });

  it.each([
    "http://example.com/book.html",
    "HTTPS://example.com/",
    "mailto:someone@example.com",
    "javascript:alert(1)",
    "data:text/html,hi",
    "x-custom+v1.0:thing",
    "//example.com/a.png",
  ])("%s leads out of the book", (href) => {
    expect(resolveHref("text/ch1.xhtml", href)).toBeNull();
  });
});

describe("decodeSafely", () => {
  it.each([
    ["a%20b", "a b"],
    ["%C5%99", "ř"],
    ["plain", "plain"],
    ["50%", "50%"],
    ["%E0%A4%A", "%E0%A4%A"],
    ["%C5", "%C5"],
  ])("%s reads as %s", (text, decoded) => {
    expect(decodeSafely(text)).toBe(decoded);
  });
});
