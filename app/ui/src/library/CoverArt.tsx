// The cover of one book: its image when it has one that loads, else a typeset cover on the
// book's tone. A card shows a copy of the image made to its size, which costs the window far
// less memory than the whole image.
import { forwardRef, useCallback, useState } from "react";
import { coverUrl, type Book } from "../api";
import { translate } from "../i18n";
import { toneOf } from "./views";

/** The width in pixels of the cover copies on cards: a card at its widest, on this screen. */
export function cardCoverWidth(): number {
  return 240 * Math.max(1, Math.ceil(window.devicePixelRatio || 1));
}

export const CoverArt = forwardRef<HTMLDivElement, { book: Book; eager?: boolean; card?: boolean }>(function CoverArt({ book, eager = false, card = false }, ref) {
  const [failed, setFailed] = useState<string | null>(null);
  const url = coverUrl(book.cover_path, card ? cardCoverWidth() : undefined);
  const showImage = url !== undefined && url !== failed;
  // An image taken out of the page keeps its decoded picture until the script engine collects
  // the element, which may be thousands of cards later on a shelf scrolled or re-sorted: the
  // picture is let go as the image leaves.
  const letGoOnRemoval = useCallback(
    (image: HTMLImageElement | null) => {
      if (!image || url === undefined) return;
      if (image.getAttribute("src") !== url) image.setAttribute("src", url);
      return () => image.removeAttribute("src");
    },
    [url],
  );
  return (
    <div className="cover" data-tone={toneOf(book.id)} ref={ref}>
      {showImage ? (
        <img
          ref={letGoOnRemoval}
          src={url}
          alt=""
          loading={eager ? "eager" : "lazy"}
          decoding={eager ? "sync" : "async"}
          onError={() => setFailed(url)}
        />
      ) : (
        <div className="typeset-cover">
          <strong className="typeset-title">{book.metadata.title}</strong>
          <span className="typeset-authors">{book.metadata.authors.join(", ")}</span>
        </div>
      )}
    </div>
  );
});

/** The authors as a card writes them, or "Unknown author". */
export function authorsText(book: Book): string {
  return book.metadata.authors.length ? book.metadata.authors.join(", ") : translate("Unknown author");
}
