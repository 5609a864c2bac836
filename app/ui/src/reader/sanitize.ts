// Cleaning a chapter's nodes before they are serialised as HTML and parsed again in the
// reader's frame. The frame parses our output with the HTML parser, which folds the case
// of names and reads the text of some elements as raw markup, so the checks here are made
// against what that parser will see, not against the XML the chapter was written in.

const xhtmlNamespace = "http://www.w3.org/1999/xhtml";

/** Lower-cases A-Z only, as the HTML parser does with tag and attribute names. */
function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

/** True for a URL value that a browser would run as script. */
function isScriptUrl(value: string): boolean {
  // URL parsing drops tabs and line breaks anywhere and leading controls and spaces.
  const url = value.replace(/[\t\n\r]/g, "").replace(/^[\u0000-\u0020]+/, "");
  return /^(?:javascript|vbscript):/i.test(url);
}

/** SVG animation attributes, whose values ("a;b;c") an animation may set as an href. */
const animationValues = new Set(["values", "to", "from", "by"]);

/**
 * CSS as far as the checks below need it: escapes decoded ("\69" and "\i" both read as
 * "i" in a name or a URL), white space gone (a URL loses its tabs and line breaks), lower case.
 */
function cssView(css: string): string {
  const decoded = css.replace(/\\(?:([0-9a-fA-F]{1,6})[ \t\n\r\f]?|([\s\S]))/g, (_, hex: string | undefined, other: string | undefined) => {
    if (hex === undefined) return other ?? "";
    const code = parseInt(hex, 16);
    return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\ufffd" : String.fromCodePoint(code);
  });
  return decoded.replace(/[\u0000-\u0020\u007f]+/g, "").toLowerCase();
}

/**
 * True for style text that imports other style sheets or names a script URL (in url() or
 * anywhere else), however it is spelled. A book's own style sheets come through links; inline
 * styles need neither.
 */
export function isUnsafeCss(css: string): boolean {
  const view = cssView(css);
  return ["@import", "javascript:", "vbscript:", "expression(", "-moz-binding", "behavior:"].some((piece) => view.includes(piece));
}

function isUnsafeAttribute(attribute: Attr): boolean {
  const name = asciiLower(attribute.name);
  const localName = asciiLower(attribute.localName);
  return (
    name.startsWith("on") ||
    localName.startsWith("on") ||
    localName === "srcdoc" ||
    isScriptUrl(attribute.value) ||
    (animationValues.has(localName) && attribute.value.split(";").some((part) => isScriptUrl(part))) ||
    (localName === "style" && isUnsafeCss(attribute.value))
  );
}

function removeUnsafeAttributes(element: Element): void {
  for (const attribute of Array.from(element.attributes)) {
    if (isUnsafeAttribute(attribute)) element.removeAttributeNode(attribute);
  }
}

/**
 * Removes from `root`'s subtree every element whose name is in `removedNames` (in any
 * letter case, since the HTML parser would fold it), every style element whose text is unsafe
 * CSS, every comment and processing instruction, and every unsafe attribute (event handlers,
 * srcdoc, script URLs, also inside SVG animation values, unsafe inline styles), also on
 * `root` itself; CDATA sections become plain text. Comments, processing instructions and
 * CDATA sections are serialised verbatim, and their text could open markup when parsed
 * again as HTML.
 */
export function removeUnsafeNodes(root: Element, removedNames: readonly string[]): void {
  const unwanted = new Set(removedNames.map(asciiLower));
  removeUnsafeAttributes(root);
  const pending: Node[] = Array.from(root.childNodes);
  while (pending.length > 0) {
    const node = pending.pop()!;
    switch (node.nodeType) {
      case Node.COMMENT_NODE:
      case Node.PROCESSING_INSTRUCTION_NODE:
        node.parentNode?.removeChild(node);
        break;
      case Node.CDATA_SECTION_NODE:
        node.parentNode?.replaceChild(node.ownerDocument!.createTextNode(node.nodeValue ?? ""), node);
        break;
      case Node.ELEMENT_NODE: {
        const element = node as Element;
        const name = asciiLower(element.localName);
        if (unwanted.has(name) || (name === "style" && isUnsafeCss(element.textContent ?? ""))) {
          element.remove();
        } else {
          removeUnsafeAttributes(element);
          pending.push(...Array.from(element.childNodes));
        }
        break;
      }
    }
  }
}

/** HTML elements whose text the serialiser writes out unescaped. */
const rawTextElements = new Set(["style", "xmp", "noembed", "noframes", "plaintext"]);

/** Makes style text free of "<" without changing what it means as CSS. */
function cleanStyleText(css: string): string {
  // "<!--" and "-->" are ignored by CSS at the top level; any other "<" can only stand in
  // a string or a comment, where the escape "\3c " means the same character.
  return css.replace(/<!--|-->/g, "").replace(/</g, "\\3c ");
}

/**
 * Makes the elements whose text is written unescaped (style and its kin) safe to parse
 * again: their content becomes their own text alone, and that text holds no "<", which
 * could otherwise close the element early or turn into markup inside an svg element.
 * Style text is escaped as CSS; the others (never shown or obsolete) are dropped when
 * their text holds a "<".
 */
export function neutraliseRawText(root: Element): void {
  const candidates = [root, ...Array.from(root.getElementsByTagNameNS(xhtmlNamespace, "*"))];
  for (const element of candidates) {
    if (element.namespaceURI !== xhtmlNamespace || !rawTextElements.has(element.localName)) continue;
    let text = "";
    for (const child of Array.from(element.childNodes)) {
      if (child.nodeType === Node.TEXT_NODE) text += child.nodeValue ?? "";
    }
    if (element.localName === "style") {
      element.textContent = cleanStyleText(text);
    } else if (text.includes("<")) {
      element.remove();
    } else {
      element.textContent = text;
    }
  }
}
