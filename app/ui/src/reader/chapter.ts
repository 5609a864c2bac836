// Preparing one chapter as the separate, script-free document the reader's frame shows.

import { elementsNamed, parseMarkup } from "./markup";
import { isUnsafeCss, neutraliseRawText, removeUnsafeNodes } from "./sanitize";

/** The elements that are removed, with their content, from a chapter's body. */
export const removedElements: readonly string[] = [
  "script",
  "noscript",
  "iframe",
  "frame",
  "object",
  "embed",
  "applet",
  "base",
  "form",
  "audio",
  "video",
  "meta",
  "title",
  "template",
];

const rootAttributes = ["lang", "dir", "class"];
const bodyAttributes = ["class", "id", "style", "dir", "lang"];

/** Scheme and host of an address, such as "book://localhost". */
function originOf(address: string): string {
  return /^[A-Za-z][A-Za-z0-9+.-]*:\/\/[^/?#]*/.exec(address)?.[0] ?? "";
}

function contentSecurityPolicy(origin: string): string {
  return (
    `default-src 'none'; script-src 'none'; img-src ${origin} data:; ` +
    `style-src ${origin} 'unsafe-inline'; font-src ${origin} data:`
  );
}

function copyAttributes(from: Element, to: Element, names: readonly string[]): void {
  for (const name of names) {
    const value = from.getAttribute(name);
    if (value !== null) to.setAttribute(name, value);
  }
}

function isStyleSheetLink(link: Element): boolean {
  const words = (link.getAttribute("rel") ?? "").toLowerCase().split(/\s+/);
  return words.includes("stylesheet") && !words.includes("alternate");
}

/** The chapter's own style sheet links and style elements, links first. */
function chapterStyles(source: Document): Element[] {
  const head = elementsNamed(source, "head")[0];
  if (head === undefined) return [];
  return [...elementsNamed(head, "link").filter(isStyleSheetLink), ...elementsNamed(head, "style")];
}

/**
 * The parsed chapter. Well-formed XML whose root is outside any namespace has no HTML
 * meaning at all; it is read as HTML, since its elements, serialised as unknown ones,
 * would come out wrong (every <br/> would turn into two line breaks).
 */
function chapterDocument(text: string): Document {
  const parsed = parseMarkup(text);
  const root = parsed.documentElement;
  if (parsed.contentType !== "text/html" && root !== null && root.namespaceURI === null) {
    return new DOMParser().parseFromString(text, "text/html");
  }
  return parsed;
}

function cleanChapterNodes(root: Element): void {
  removeUnsafeNodes(root, removedElements);
  neutraliseRawText(root);
}

/**
 * Turns the decoded text of a chapter into the document the reader's frame shows: its
 * styles and body under a strict content security policy, with `address` (the chapter's
 * own book: address) as the base of relative links, and without anything that runs.
 */
export function prepareChapter(text: string, address: string, language: string): string {
  const source = chapterDocument(text);
  const output = document.implementation.createHTMLDocument();
  const root = output.documentElement;

  const sourceRoot = source.documentElement;
  if (sourceRoot !== null) {
    copyAttributes(sourceRoot, root, rootAttributes);
    const xmlLang = sourceRoot.getAttribute("xml:lang");
    if (!root.hasAttribute("lang") && xmlLang !== null) root.setAttribute("lang", xmlLang);
  }
  if (!root.hasAttribute("lang") && language !== "") root.setAttribute("lang", language);

  const policy = output.createElement("meta");
  policy.setAttribute("http-equiv", "Content-Security-Policy");
  policy.setAttribute("content", contentSecurityPolicy(originOf(address)));
  const base = output.createElement("base");
  base.setAttribute("href", address);
  output.head.append(policy, base);
  // Nodes are cleaned while still in the chapter's own document: an HTML document cannot
  // take CDATA sections in.
  for (const style of chapterStyles(source)) {
    if (style.localName === "style" && isUnsafeCss(style.textContent ?? "")) continue;
    cleanChapterNodes(style);
    output.head.append(output.importNode(style, true));
  }

  const sourceBody = elementsNamed(source, "body")[0];
  if (sourceBody !== undefined) {
    cleanChapterNodes(sourceBody);
    copyAttributes(sourceBody, output.body, bodyAttributes);
    for (const child of Array.from(sourceBody.childNodes)) output.body.append(output.importNode(child, true));
  }

  return "<!DOCTYPE html>" + root.outerHTML;
}
