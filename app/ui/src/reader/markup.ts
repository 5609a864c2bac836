// Parsing of book documents. Books mix namespaces freely, so elements are looked up by
// local name alone.

/** All descendant elements of `root` whose local name is `localName`, in any namespace. */
export function elementsNamed(root: Document | Element, localName: string): Element[] {
  return Array.from(root.getElementsByTagNameNS("*", localName));
}

/** Parses `text` as XHTML, or as HTML when it is not well-formed XML. */
export function parseMarkup(text: string): Document {
  const parser = new DOMParser();
  const xhtml = parser.parseFromString(text, "application/xhtml+xml");
  if (elementsNamed(xhtml, "parsererror").length === 0) return xhtml;
  return parser.parseFromString(text, "text/html");
}
