import { describe, expect, it } from "vitest";
import { prepareChapter, removedElements } from "./chapter";
import { decodeBookText } from "./decode";

const address = "book://localhost/12/OEBPS/text/ch%201.xhtml";
const policy =
  "default-src 'none'; script-src 'none'; img-src book://localhost data:; " +
  "style-src book://localhost 'unsafe-inline'; font-src book://localhost data:";

const chapter = (rootAttributes: string, head: string, body: string) => `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" ${rootAttributes}>
<head>${head}</head>
${body}
</html>`;

/** The prepared document as the reader's frame will see it. */
function framed(text: string): Document {
  return new DOMParser().parseFromString(text, "text/html");
}

describe("prepareChapter", () => {
  it("gives the chapter its policy, base, style sheets and body", () => {
    const text = chapter(
      `lang="cs" dir="ltr" class="calibre" id="not-copied"`,
      `<meta charset="utf-8"/><title>Title</title>
       <style>p { margin: 0 }</style>
       <link rel="StyleSheet" type="text/css" href="../styles/a.css"/>
       <link rel="alternate stylesheet" href="alt.css"/>
       <link rel="icon" href="icon.png"/>
       <script>var x = 1;</script>
       <link rel="preload stylesheet" href="b.css"/>`,
      `<body class="c1" id="top" style="margin: 1em" dir="rtl" lang="de" epub:type="bodymatter" data-x="1">
       <p>One <a href="ch2.xhtml#n1">note</a></p><img src="../images/a.png" alt="A"/></body>`,
    );
    const output = prepareChapter(text, address, "en");
    expect(output.startsWith("<!DOCTYPE html><html")).toBe(true);

    const document = framed(output);
    const root = document.documentElement;
    expect([root.getAttribute("lang"), root.getAttribute("dir"), root.getAttribute("class")]).toEqual(["cs", "ltr", "calibre"]);
    expect(root.hasAttribute("id")).toBe(false);

    const head = Array.from(document.head.children).map((element) => [
      element.localName,
      element.getAttribute("http-equiv") ?? element.getAttribute("href") ?? element.textContent,
    ]);
    expect(head).toEqual([
      ["meta", "Content-Security-Policy"],
      ["base", address],
      ["link", "../styles/a.css"],
      ["link", "b.css"],
      ["style", "p { margin: 0 }"],
    ]);
    expect(document.head.querySelector("meta")?.getAttribute("content")).toBe(policy);

    const body = document.body;
    expect(Array.from(body.attributes, (attribute) => [attribute.name, attribute.value])).toEqual([
      ["class", "c1"],
      ["id", "top"],
      ["style", "margin: 1em"],
      ["dir", "rtl"],
      ["lang", "de"],
    ]);
    expect(body.querySelector("a")?.getAttribute("href")).toBe("ch2.xhtml#n1");
    expect(body.querySelector("img")?.getAttribute("src")).toBe("../images/a.png");
    expect(body.textContent).toContain("One note");
  });

  it.each([
    ["lang on the root", `lang="cs" xml:lang="de"`, "en", "cs"],
    ["xml:lang for a missing lang", `xml:lang="de"`, "en", "de"],
    ["an empty lang is kept", `lang="" xml:lang="de"`, "en", ""],
    ["the package language", ``, "fr", "fr"],
    ["none at all", ``, "", null],
  ])("sets the language from %s", (_, rootAttributes, language, expected) => {
    const output = prepareChapter(chapter(rootAttributes, "", "<body><p>x</p></body>"), address, language);
    expect(framed(output).documentElement.getAttribute("lang")).toBe(expected);
  });

  it("shows a chapter that is not well-formed XHTML through the HTML parser", () => {
    const text = chapter(`lang="cs"`, `<link rel="stylesheet" href="s.css">`, `<body class="b"><p>First&nbsp;paragraph<br><p>Second & last</body>`);
    const document = framed(prepareChapter(text, address, ""));
    expect(Array.from(document.body.querySelectorAll("p"), (p) => p.textContent?.trim())).toEqual(["First\u00a0paragraph", "Second & last"]);
    expect(document.body.className).toBe("b");
    expect(document.documentElement.lang).toBe("cs");
    expect(document.head.querySelector("link")?.getAttribute("href")).toBe("s.css");
  });

  it("reads XML without the XHTML namespace as HTML", () => {
    const text = `<?xml version="1.0"?><html lang="cs"><head><link rel="stylesheet" href="s.css"/></head><body><p>a<br/>b</p><hr/></body></html>`;
    const document = framed(prepareChapter(text, address, ""));
    expect(document.body.innerHTML).toBe("<p>a<br>b</p><hr>");
    expect(document.documentElement.lang).toBe("cs");
    expect(document.head.querySelector("link")?.getAttribute("href")).toBe("s.css");
  });

  it("decodes and shows a chapter declared as ISO-8859-2", () => {
    const head = new TextEncoder().encode(`<?xml version="1.0" encoding="iso-8859-2"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>x</title></head><body><p>`);
    const tail = new TextEncoder().encode(`</p></body></html>`);
    // "Příliš žluťoučký kůň" in ISO-8859-2.
    const words = [0x50, 0xf8, 0xed, 0x6c, 0x69, 0xb9, 0x20, 0xbe, 0x6c, 0x75, 0xbb, 0x6f, 0x75, 0xe8, 0x6b, 0xfd, 0x20, 0x6b, 0xf9, 0xf2];
    const bytes = Uint8Array.from([...head, ...words, ...tail]);
    const document = framed(prepareChapter(decodeBookText(bytes), address, "cs"));
    expect(document.body.textContent).toBe("Příliš žluťoučký kůň");
  });

  it("keeps the styles of a style element while making its text safe", () => {
    const text = chapter("", `<style>a::before { content: "<"; } <!-- p { color: red } --></style>`, "<body/>");
    const style = framed(prepareChapter(text, address, "")).head.querySelector("style");
    expect(style?.textContent).toBe(`a::before { content: "\\3c "; }  p { color: red } `);
  });
});

/** Everything in a framed document that could run or leave the book. */
function activeParts(document: Document): string[] {
  const found: string[] = [];
  const removed = new Set(removedElements);
  const [policyMeta, base, ...styles] = Array.from(document.head.children);
  if (policyMeta?.getAttribute("content") !== policy) found.push("policy missing");
  if (base?.getAttribute("href") !== address) found.push("base changed");
  for (const element of styles) {
    if (element.localName !== "link" && element.localName !== "style") found.push(`head ${element.localName}`);
  }
  for (const element of [document.documentElement, ...Array.from(document.querySelectorAll("*"))]) {
    const inBody = document.body.contains(element);
    if (inBody && removed.has(element.localName)) found.push(`element ${element.localName}`);
    if (element.localName === "script") found.push("script");
    for (const attribute of Array.from(element.attributes)) {
      const name = attribute.name.toLowerCase();
      if (name.startsWith("on") || name === "srcdoc" || /^\s*javascript:/i.test(attribute.value.replace(/[\t\n\r]/g, ""))) {
        found.push(`${element.localName} ${attribute.name}`);
      }
    }
  }
  return found;
}

describe("prepareChapter with a hostile chapter", () => {
  const xhtml = "http://www.w3.org/1999/xhtml";
  const svg = `<svg xmlns="http://www.w3.org/2000/svg">`;
  const hostileHead = `
    <meta http-equiv="refresh" content="0;url=http://example.com/"/>
    <title>Hostile</title>
    <script>parent.stolen = 1</script>
    <base href="http://example.com/"/>
    <style onload="alert(1)">p { color: red }</style>
    <link rel="stylesheet" href="javascript:alert(1)" onerror="alert(1)"/>`;

  it.each([
    ["scripts", `<script>alert(1)</script><script src="x.js"/><svg:svg><svg:script>alert(1)</svg:script></svg:svg>`],
    ["event handlers", `<p onclick="alert(1)" ONMOUSEOVER="alert(2)" x:onfocus="alert(3)" xmlns:x="urn:x">text</p><img src="a.png" onerror="alert(1)"/>`],
    ["javascript: links", `<a href="  JavaScript:alert(1)">a</a><a href="java&#x09;script:alert(1)">b</a><area href="&#x20;javascript:x"/>`],
    ["svg javascript: links", `<svg:svg><svg:a xlink:href="javascript:alert(1)"><svg:text>t</svg:text></svg:a></svg:svg>`],
    ["iframes and srcdoc", `<iframe srcdoc="&lt;script&gt;alert(1)&lt;/script&gt;"/><div srcdoc="x">d</div><frame src="f.html"/>`],
    ["forms", `<form action="http://example.com/"><input name="q"/><button formaction="javascript:alert(1)">go</button></form>`],
    ["meta refresh and base", `<meta http-equiv="refresh" content="0;url=http://example.com/"/><base href="http://example.com/"/>`],
    ["plugins and media", `<object data="x.swf"/><embed src="x.swf"/><applet code="x"/><audio src="a.mp3"/><video src="v.mp4"/>`],
    ["noscript, template and title", `<noscript><p>n</p></noscript><template><script>alert(1)</script></template><title>t</title>`],
    ["names in upper case", `<SCRIPT>alert(1)</SCRIPT><Iframe SRCDOC="x"/><p OnClick="alert(1)">p</p><FORM/>`],
    ["markup in a processing instruction", `<?evil x><script>alert(1)</script>?>`],
    ["markup in a comment", `<!--><script>alert(1)</script>-->`],
    ["markup in a CDATA section", `<p><![CDATA[<script>alert(1)</script>]]></p>`],
    ["a style that closes itself", `<style>p::after { content: "&lt;/style&gt;&lt;script&gt;alert(1)&lt;/script&gt;" }</style>`],
    ["markup in a style inside svg", `${svg}<style xmlns="${xhtml}">&lt;img src="x" onerror="alert(1)"/&gt;</style></svg>`],
    [
      "markup in other raw text",
      `${svg}<xmp xmlns="${xhtml}">&lt;img src=x onerror=alert(1)&gt;</xmp></svg><noembed>&lt;/noembed&gt;&lt;img src=x onerror=alert(1)&gt;</noembed>`,
    ],
  ])("removes %s", (_, hostileBody) => {
    const text = chapter(
      `xmlns:svg="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" onload="alert(1)"`,
      hostileHead,
      `<body onload="alert(1)"><p>Text stays.</p>${hostileBody}<p>End stays.</p></body>`,
    );
    const document = framed(prepareChapter(text, address, ""));
    expect(activeParts(document)).toEqual([]);
    expect(document.body.textContent).toContain("Text stays.");
    expect(document.body.textContent).toContain("End stays.");
  });

  it("removes the same from a chapter read by the HTML parser", () => {
    const text = `<html onload="alert(1)"><head>${hostileHead}</head><body onload="alert(1)"><p>Text stays.&nbsp;</p>
      <script>alert(1)</script><p onclick="alert(1)">p</p><a href="javascript:alert(1)">a</a><iframe srcdoc="x"></iframe>
      <form><input></form><svg><style><img src=x onerror=alert(1)></style></svg><p>End stays.</p></body></html>`;
    const document = framed(prepareChapter(text, address, ""));
    expect(activeParts(document)).toEqual([]);
    expect(document.body.textContent).toContain("End stays.");
  });
});
