// Addresses of files the page shows: resources of an open book through `book:`, covers
// through `asset:`, both in the form the web view's schemes answer.

const bookBase = "book://localhost/";
const assetBase = "asset://localhost/";

/**
 * The address of a file inside an open book. Each path segment is encoded on its own so the
 * slashes between them stay slashes and relative links inside chapters resolve through `book:`.
 */
export function bookUrl(fileId: number, path: string): string {
  return bookBase + String(fileId) + "/" + path.split("/").map(encodeURIComponent).join("/");
}

/**
 * The address of a book's cover file; the whole absolute path is one encoded segment. With
 * `cardWidth`, the address of a copy made for a card that many pixels wide (the cover itself when
 * it is no larger).
 */
export function coverUrl(coverPath: string | null | undefined, cardWidth?: number): string | undefined {
  if (!coverPath) return undefined;
  return assetBase + encodeURIComponent(coverPath) + (cardWidth ? `?card=${cardWidth}` : "");
}
