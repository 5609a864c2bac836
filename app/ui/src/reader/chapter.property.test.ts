// Property tests of the chapter clean-up: random chapters built from the dangerous pieces
// (scripts, event handlers, javascript: in any spelling, srcdoc, base, meta refresh, object,
// embed, form actions, SVG and MathML, CSS url(javascript:) and @import), as XHTML and as HTML
// that is not well-formed, come out of prepareChapter with none of them once the reader's frame
// parses the result.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { prepareChapter } from "./chapter";

const address = "book://localhost/12/OEBPS/text/ch%201.xhtml";
const policy =
  "default-src 'none'; script-src 'none'; img-src book://localhost data:; " +
  "style-src book://localhost 'unsafe-inline'; font-src book://localhost data:";
const namespaces = {
  xhtml: "http://www.w3.org/1999/xhtml",
  svg: "http://www.w3.org/2000/svg",
  math: "http://www.w3.org/1998/Math/MathML",
  xlink: "http://www.w3.org/1999/xlink",
};

// --- The checker: what must never be in the framed chapter ---------------------------------

/** A URL as the browser reads its scheme: tabs and line breaks gone, leading controls gone. */
function urlScheme(value: string): string {
  const url = value.replace(/[\t\n\r]/g, "").replace(/^[\u0000-\u0020]+/, "");
  return /^[a-z][a-z0-9+.-]*:/i.exec(url)?.[0].toLowerCase() ?? "";
}

const scriptSchemes = new Set(["javascript:", "vbscript:"]);

/** CSS escapes decoded one by one, white space dropped, lower case. */
function cssText(css: string): string {
  let out = "";
  for (let i = 0; i < css.length; i++) {
    if (css[i] !== "\\") {
      out += css[i];
      continue;
    }
    const hex = /^[0-9a-f]{1,6}/i.exec(css.slice(i + 1))?.[0];
    if (hex === undefined) {
      out += css[i + 1] ?? "";
      i += 1;
      continue;
    }
    const code = parseInt(hex, 16);
    out += code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? String.fromCodePoint(code) : "\ufffd";
    i += hex.length;
    if (/[ \t\n\r\f]/.test(css[i + 1] ?? "")) i += 1;
  }
  return out.replace(/[\u0000-\u0020\u007f]/g, "").toLowerCase();
}

function cssDangers(css: string): string[] {
  const text = cssText(css);
  return ["@import", "javascript:", "vbscript:"].filter((piece) => text.includes(piece));
}

const forbiddenElements = new Set([
  "script", "iframe", "frame", "frameset", "object", "embed", "applet", "form", "noscript", "template",
  "audio", "video", "title", "portal",
]);

/** Everything in the framed document that could run, submit, navigate or load from elsewhere. */
function dangers(framed: Document): string[] {
  const found: string[] = [];
  const head = Array.from(framed.head.children);
  if (head[0]?.localName !== "meta" || head[0].getAttribute("content") !== policy) found.push("the policy is not first");
  if (head[1]?.localName !== "base" || head[1].getAttribute("href") !== address) found.push("the base is not second");
  for (const element of Array.from(framed.querySelectorAll("*"))) {
    const name = element.localName.toLowerCase();
    if (forbiddenElements.has(name)) found.push(`<${name}>`);
    if (name === "base" && element !== head[1]) found.push("another <base>");
    if (name === "meta" && element !== head[0]) found.push("another <meta>");
    if (name === "style") found.push(...cssDangers(element.textContent ?? "").map((piece) => `<style> ${piece}`));
    for (const attribute of Array.from(element.attributes)) {
      const attributeName = attribute.localName.toLowerCase();
      const where = `${name} ${attribute.name}`;
      if (attribute.name.toLowerCase().startsWith("on") || attributeName.startsWith("on")) found.push(`handler ${where}`);
      if (attributeName === "srcdoc") found.push(`srcdoc ${where}`);
      if (scriptSchemes.has(urlScheme(attribute.value))) found.push(`script URL ${where}`);
      if (["values", "to", "from", "by"].includes(attributeName) &&
          attribute.value.split(";").some((part) => scriptSchemes.has(urlScheme(part)))) {
        found.push(`animated script URL ${where}`);
      }
      if (attributeName === "style") found.push(...cssDangers(attribute.value).map((piece) => `style ${piece} ${where}`));
    }
  }
  return found;
}

// --- The generator: chapters made of the dangerous pieces ----------------------------------

/** Text for markup: XML needs its five characters escaped, HTML reads them the same way. */
const escape = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&apos;");

const caseOf = (word: string) =>
  fc.array(fc.boolean(), { minLength: word.length, maxLength: word.length })
    .map((upper) => Array.from(word, (c, i) => (upper[i] ? c.toUpperCase() : c)).join(""));

/** "javascript:" in the spellings a browser still runs, as the text of an attribute. */
const scriptUrl = fc
  .tuple(
    fc.constantFrom("javascript", "vbscript"),
    fc.constantFrom("", " ", "\t", "\u0001", "\n \u0000"),
    fc.nat({ max: 9 }),
    fc.constantFrom("", "\t", "\n", "\r\n"),
    fc.constantFrom("alert(1)", "parent.stolen=1", "//%0aalert(1)"),
  )
  .chain(([scheme, lead, at, inner, body]) =>
    caseOf(scheme).map((word) => {
      const cut = Math.min(at, word.length);
      return `${lead}${word.slice(0, cut)}${inner}${word.slice(cut)}:${body}`;
    }),
  );

/** The same as an attribute value in the markup: plain, or with references for its letters. */
const scriptUrlMarkup = fc.tuple(scriptUrl, fc.constantFrom("plain", "decimal", "hex", "tab-entity")).map(([url, form]) => {
  switch (form) {
    case "decimal":
      return Array.from(url, (c) => `&#${c.codePointAt(0)};`).join("");
    case "hex":
      return Array.from(url, (c) => (/[a-z]/i.test(c) ? `&#x${c.codePointAt(0)!.toString(16)};` : escape(c))).join("");
    case "tab-entity":
      return escape(url).replace(":", "&#x9;:");
    default:
      return escape(url);
  }
});

/** CSS that imports or names a script URL, in escaped spellings too. */
const hostileCss = fc.constantFrom(
  `@import url(other.css);`,
  `@import "other.css"; p { color: red }`,
  `@\\69 mport url(x.css);`,
  `@IMPORT 'x.css';`,
  `p { background: url(javascript:alert(1)) }`,
  `p { background: url("JAVA\\73 CRIPT:alert(1)") }`,
  `p { background: u\\72l(java\\9 script:alert(1)) }`,
  `p { background-image: url( 'vbscript:x' ) }`,
  `p::after { content: "</style><script>alert(1)</script>" }`,
);

const handlerName = fc.tuple(fc.constantFrom("load", "error", "click", "mouseover", "focus", "begin", "animationstart"),
  fc.constantFrom("on", "ON", "On", "oN")).map(([event, on]) => `${on}${event}`);

const urlAttribute = fc.constantFrom("href", "src", "action", "formaction", "data", "poster", "background", "xlink:href",
  "HREF", "SrC", "cite", "longdesc");

/** One hostile attribute, as markup. */
const hostileAttribute: fc.Arbitrary<string> = fc.oneof(
  fc.tuple(handlerName, fc.constantFrom("alert(1)", "parent.stolen=1")).map(([name, code]) => `${name}="${code}"`),
  fc.tuple(urlAttribute, scriptUrlMarkup).map(([name, value]) => `${name}="${value}"`),
  fc.constantFrom(`srcdoc="&lt;script&gt;alert(1)&lt;/script&gt;"`, `SRCDOC="x"`, `http-equiv="refresh"`),
  hostileCss.map((css) => `style="${escape(css)}"`),
  fc.tuple(fc.constantFrom("values", "to", "from"), scriptUrlMarkup).map(([name, url]) => `${name}="0;${url}"`),
);

const attributes = fc.array(fc.oneof(hostileAttribute, fc.constantFrom(`class="c"`, `id="i"`, `href="ch2.xhtml"`)),
  { maxLength: 3 }).map((list) => {
  // An attribute named twice would only make the XHTML parser give up; the HTML path is the same.
  const seen = new Set<string>();
  return list.filter((a) => {
    const name = a.slice(0, a.indexOf("=")).toLowerCase();
    if (seen.has(name)) return false;
    seen.add(name);
    return true;
  }).map((a) => ` ${a}`).join("");
});

const plainText = fc.constantFrom("Text", "a < b", "&amp; more", "]]>", "--", "</p>", "<!--", "-->", "<script>");

type Piece = fc.Arbitrary<string>;

/** Elements that hold others. */
function container(inner: Piece): Piece {
  return fc.oneof(
    fc.tuple(fc.constantFrom("p", "div", "span", "a", "section", "P", "Div", "table", "select", "noembed", "xmp"),
      attributes, fc.array(inner, { maxLength: 3 }))
      .map(([name, attrs, children]) => `<${name}${attrs}>${children.join("")}</${name}>`),
    fc.tuple(attributes, fc.array(inner, { maxLength: 3 }))
      .map(([attrs, children]) => `<svg xmlns="${namespaces.svg}" xmlns:xlink="${namespaces.xlink}"${attrs}>${children.join("")}</svg>`),
    fc.tuple(attributes, fc.array(inner, { maxLength: 3 }))
      .map(([attrs, children]) => `<math xmlns="${namespaces.math}"${attrs}>${children.join("")}</math>`),
    fc.tuple(fc.array(inner, { maxLength: 2 }))
      .map(([children]) => `<foreignObject xmlns="${namespaces.svg}"><div xmlns="${namespaces.xhtml}">${children.join("")}</div></foreignObject>`),
    fc.tuple(fc.constantFrom("mtext", "mi", "annotation-xml", "maction"), attributes, fc.array(inner, { maxLength: 2 }))
      .map(([name, attrs, children]) => `<${name} xmlns="${namespaces.math}"${attrs}>${children.join("")}</${name}>`),
  );
}

/** Elements and other nodes that hold nothing of ours. */
const leaf: Piece = fc.oneof(
  plainText.map(escape),
  fc.tuple(caseOf("script"), fc.constantFrom("alert(1)", "parent.stolen=1", "</p><p>"), fc.constantFrom("", ` xmlns="${namespaces.svg}"`, ` src="x.js"`))
    .map(([name, code, extra]) => `<${name}${extra}>${escape(code)}</${name}>`),
  fc.tuple(fc.constantFrom("iframe", "object", "embed", "applet", "frame", "audio", "video", "noscript", "template"), attributes)
    .map(([name, attrs]) => `<${name}${attrs} src="x.html" data="x.swf"></${name}>`),
  fc.tuple(caseOf("base"), fc.constantFrom("http://example.com/", "javascript:alert(1)"))
    .map(([name, href]) => `<${name} href="${href}"/>`),
  fc.tuple(caseOf("meta"), caseOf("refresh")).map(([name, refresh]) => `<${name} http-equiv="${refresh}" content="0;url=http://example.com/"/>`),
  fc.tuple(caseOf("form"), scriptUrlMarkup).map(([name, url]) => `<${name} action="${url}"><input name="q"/><button formaction="${url}">go</button></${name}>`),
  fc.tuple(attributes).map(([attrs]) => `<img src="a.png"${attrs}/>`),
  fc.tuple(attributes).map(([attrs]) => `<button${attrs}>b</button>`),
  fc.tuple(fc.constantFrom("", ` xmlns="${namespaces.svg}"`), hostileCss).map(([ns, css]) => `<style${ns}>${escape(css)}</style>`),
  fc.tuple(scriptUrlMarkup).map(([url]) => `<a xmlns="${namespaces.svg}" xlink:href="${url}" xmlns:xlink="${namespaces.xlink}"><text>t</text></a>`),
  fc.tuple(fc.constantFrom("set", "animate"), fc.constantFrom("href", "xlink:href"), scriptUrlMarkup)
    .map(([name, target, url]) => `<${name} xmlns="${namespaces.svg}" attributeName="${target}" to="${url}" values="a;${url}"/>`),
  fc.constantFrom(
    "<!-- <script>alert(1)</script> -->",
    "<![CDATA[</style><script>alert(1)</script>]]>",
    "<?pi <script>alert(1)</script>?>",
  ),
);

const bodyContent: Piece = fc.letrec((tie) => ({
  node: fc.oneof({ depthSize: "small", withCrossShrink: true }, leaf, container(tie("node") as Piece)),
})).node as Piece;

/** Whole chapters: XHTML the XML parser reads, or HTML that is not well-formed XML. */
const chapters = fc.tuple(fc.array(bodyContent, { maxLength: 5 }), fc.array(leaf, { maxLength: 3 }), fc.boolean(), attributes)
  .map(([body, head, xhtml, bodyAttributes]) => {
    const text = `<head><title>t</title>${head.join("")}</head><body${bodyAttributes}>${body.join("")}</body>`;
    return xhtml
      ? `<?xml version="1.0"?><html xmlns="${namespaces.xhtml}" xmlns:xlink="${namespaces.xlink}">${text}</html>`
      : `<!DOCTYPE html><html>${text}<p>not closed<br></html>`;
  });

describe("prepareChapter, for random hostile chapters", () => {
  it("leaves nothing that could run, submit or load from elsewhere", () => {
    fc.assert(
      fc.property(chapters, (text) => {
        const framed = new DOMParser().parseFromString(prepareChapter(text, address, "en"), "text/html");
        expect(dangers(framed)).toEqual([]);
      }),
      { numRuns: 400 },
    );
  }, 120_000);

  it("finds every piece in the checker itself", () => {
    // The checker is only as good as what it sees: each piece, put into a frame as it is,
    // is found.
    const raw = (body: string) => new DOMParser().parseFromString(
      `<html><head><meta http-equiv="Content-Security-Policy" content="${policy}"><base href="${address}"></head><body>${body}</body></html>`,
      "text/html");
    for (const piece of [
      "<script>x</script>", `<a href=" JaVa&#x9;ScRiPt:x">a</a>`, `<p onclick="x">p</p>`, `<iframe srcdoc="x"></iframe>`,
      `<base href="http://e/">`, `<meta http-equiv="refresh">`, "<object></object>", "<embed>", `<form action="x"></form>`,
      `<svg><a xlink:href="javascript:x"></a></svg>`, `<svg><set to="javascript:x"></set></svg>`,
      `<style>@\\69 mport "x";</style>`, `<p style="background:url(java\\73 cript:x)">p</p>`,
      `<math><mtext><img src=x onerror=x></mtext></math>`,
    ]) {
      expect(dangers(raw(piece)), piece).not.toEqual([]);
    }
  });
});
