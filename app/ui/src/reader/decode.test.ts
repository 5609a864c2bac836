import { describe, expect, it } from "vitest";
import { decodeBookText } from "./decode";

/** ASCII text with some bytes of a legacy encoding written as \xNN. */
function bytes(text: string): Uint8Array {
  const out: number[] = [];
  for (let i = 0; i < text.length; i++) {
    if (text.startsWith("\\x", i)) {
      out.push(parseInt(text.slice(i + 2, i + 4), 16));
      i += 3;
    } else {
      out.push(text.charCodeAt(i));
    }
  }
  return Uint8Array.from(out);
}

function concat(...parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

const utf8 = (text: string) => new TextEncoder().encode(text);

function utf16(text: string, bigEndian: boolean): Uint8Array {
  const out = new Uint8Array(2 + text.length * 2);
  const view = new DataView(out.buffer);
  view.setUint16(0, 0xfeff, !bigEndian);
  for (let i = 0; i < text.length; i++) view.setUint16(2 + i * 2, text.charCodeAt(i), !bigEndian);
  return out;
}

describe("decodeBookText", () => {
  it.each([
    [
      "ISO-8859-2 in the XML declaration",
      bytes(`<?xml version="1.0" encoding="ISO-8859-2"?><p>P\\xF8\\xEDli\\xB9 \\xBElu\\xBBou\\xE8k\\xFD k\\xF9\\xF2</p>`),
      `<?xml version="1.0" encoding="ISO-8859-2"?><p>Příliš žluťoučký kůň</p>`,
    ],
    [
      "single quotes and spaces in the declaration",
      bytes(`\n<?xml version='1.0' encoding = 'iso-8859-2' ?><p>\\xB9</p>`),
      `\n<?xml version='1.0' encoding = 'iso-8859-2' ?><p>š</p>`,
    ],
    // Node 20's windows-1252 decoder reads 80-9F as C1 controls (WebKit follows the
    // Encoding Standard), so only bytes from A0 up are checked here.
    [
      "windows-1252 in a short meta charset",
      bytes(`<html><head><meta charset=windows-1252></head><p>caf\\xE9 \\xAB\\xBB</p>`),
      `<html><head><meta charset=windows-1252></head><p>café «»</p>`,
    ],
    [
      "ISO-8859-2 in a Content-Type meta",
      bytes(`<html><head><meta http-equiv="Content-Type" content="text/html; charset=iso-8859-2"/></head>\\xB9</html>`),
      `<html><head><meta http-equiv="Content-Type" content="text/html; charset=iso-8859-2"/></head>š</html>`,
    ],
    [
      "the XML declaration before a meta",
      bytes(`<?xml version="1.0" encoding="iso-8859-2"?><meta charset="windows-1252"/>\\xB9`),
      `<?xml version="1.0" encoding="iso-8859-2"?><meta charset="windows-1252"/>š`,
    ],
    [
      "a declaration after other markup does not count",
      bytes(`<!-- x --><?xml version="1.0" encoding="iso-8859-2"?>\\xC5\\x99`),
      `<!-- x --><?xml version="1.0" encoding="iso-8859-2"?>ř`,
    ],
    [
      "an unknown encoding name reads as UTF-8",
      bytes(`<?xml version="1.0" encoding="x-no-such-charset"?><p>\\xC5\\x99</p>`),
      `<?xml version="1.0" encoding="x-no-such-charset"?><p>ř</p>`,
    ],
    [
      "no declaration reads as UTF-8",
      utf8("<p>Příliš</p>"),
      "<p>Příliš</p>",
    ],
    [
      "UTF-8 byte-order mark is dropped",
      concat(bytes("\\xEF\\xBB\\xBF"), utf8("<p>ř</p>")),
      "<p>ř</p>",
    ],
    [
      "invalid UTF-8 becomes U+FFFD",
      bytes(`<p>a\\xFFb\\xC5</p>`),
      "<p>a\uFFFDb\uFFFD</p>",
    ],
    [
      "UTF-16 named in ASCII bytes reads as UTF-8",
      bytes(`<?xml version="1.0" encoding="UTF-16"?><p>\\xC5\\x99</p>`),
      `<?xml version="1.0" encoding="UTF-16"?><p>ř</p>`,
    ],
    [
      "UTF-16 big-endian by its byte-order mark",
      utf16(`<?xml version="1.0" encoding="UTF-16"?><p>ř</p>`, true),
      `<?xml version="1.0" encoding="UTF-16"?><p>ř</p>`,
    ],
    [
      "UTF-16 little-endian by its byte-order mark",
      utf16("<p>ř</p>", false),
      "<p>ř</p>",
    ],
    ["an empty file", new Uint8Array(), ""],
  ])("%s", (_, input, text) => {
    expect(decodeBookText(input)).toBe(text);
  });

  it("looks for the declaration only in the first 1024 bytes", () => {
    const late = concat(utf8(`<html><!--${" ".repeat(1024)}--><meta charset="iso-8859-2"/>`), bytes("\\xC5\\x99"));
    expect(decodeBookText(late).endsWith("ř")).toBe(true);
    const early = concat(utf8(`<html><meta charset="iso-8859-2"/><!--${" ".repeat(1024)}-->`), bytes("\\xB9"));
    expect(decodeBookText(early).endsWith("š")).toBe(true);
  });
});
