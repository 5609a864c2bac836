// Links between the files of a book. Paths are the EPUB's entry names, "/"-separated,
// without a leading slash.

import type { BookTarget } from "./types";

const externalLink = /^(?:[A-Za-z][A-Za-z0-9+.-]*:|\/\/)/;

/** Percent-decodes `text`; text that is not valid percent-encoding comes back unchanged. */
export function decodeSafely(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * Resolves `href`, written in the document at `documentPath`, to a file inside the book.
 * Answers null for a link that leads out of the book (one with a scheme, or "//").
 */
export function resolveHref(documentPath: string, href: string): BookTarget | null {
  if (externalLink.test(href)) return null;

  const [target = "", rawFragment = ""] = href.split("#");
  const fragment = decodeSafely(rawFragment);
  if (target === "") return { path: documentPath, fragment };

  const segments = target.startsWith("/") ? [] : documentPath.split("/").slice(0, -1);
  const question = target.indexOf("?");
  const file = decodeSafely(question < 0 ? target : target.slice(0, question));
  for (const segment of file.split("/")) {
    if (segment === "..") segments.pop();
    else if (segment !== "" && segment !== ".") segments.push(segment);
  }
  return { path: segments.join("/"), fragment };
}
