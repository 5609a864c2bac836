import { describe, expect, it } from "vitest";
import { elementsNamed, parseMarkup } from "./markup";

const xhtml = "http://www.w3.org/1999/xhtml";

describe("parseMarkup", () => {
  it("reads well-formed XHTML as XML, keeping the case of names", () => {
    const document = parseMarkup(
      `<?xml version="1.0"?><html xmlns="${xhtml}"><body><p>One</p><svg:svg xmlns:svg="http://www.w3.org/2000/svg"><svg:foreignObject/></svg:svg></body></html>`,
    );
    expect(document.contentType).toBe("application/xhtml+xml");
    expect(elementsNamed(document, "p").map((p) => p.textContent)).toEqual(["One"]);
    expect(elementsNamed(document, "foreignObject")).toHaveLength(1);
    expect(elementsNamed(document, "foreignobject")).toHaveLength(0);
  });

  it.each([
    ["an unclosed element", `<html xmlns="${xhtml}"><body><p>Broken <br> text</p></body></html>`],
    ["an HTML entity", `<html xmlns="${xhtml}"><body><p>Broken&nbsp;text</p></body></html>`],
    ["a bare ampersand", `<html><body><p>Broken & text</p></body></html>`],
    ["no markup at all", "Broken text"],
  ])("reads a chapter with %s through the HTML parser", (_, text) => {
    const document = parseMarkup(text);
    expect(document.contentType).toBe("text/html");
    expect(elementsNamed(document, "parsererror")).toHaveLength(0);
    expect(elementsNamed(document, "body")[0].textContent).toMatch(/Broken\s*\S*\s*text/);
  });
});

describe("elementsNamed", () => {
  it("finds descendants by local name in any namespace, in document order", () => {
    const document = new DOMParser().parseFromString(
      `<package xmlns="http://www.idpf.org/2007/opf" xmlns:dc="http://purl.org/dc/elements/1.1/">
         <metadata><dc:language>cs</dc:language><language>en</language><x:language xmlns:x="urn:x">de</x:language></metadata>
       </package>`,
      "application/xml",
    );
    expect(elementsNamed(document, "language").map((e) => e.textContent)).toEqual(["cs", "en", "de"]);
    const metadata = elementsNamed(document, "metadata")[0];
    expect(elementsNamed(metadata, "metadata")).toHaveLength(0);
    expect(elementsNamed(metadata, "Language")).toHaveLength(0);
  });
});
