// The cover of one book: its image when it has one that loads, else a typeset cover on the
// book's tone.
import { forwardRef, useState } from "react";
import { coverUrl, type Book } from "../api";
import { translate } from "../i18n";
import { toneOf } from "./views";

export const CoverArt = forwardRef<HTMLDivElement, { book: Book; eager?: boolean }>(function CoverArt({ book, eager = false }, ref) {
  const [failed, setFailed] = useState<string | null>(null);
  const url = coverUrl(book.cover_path);
  const showImage = url !== undefined && url !== failed;
  return (
    <div className="cover" data-tone={toneOf(book.id)} ref={ref}>
      {showImage ? (
        <img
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
