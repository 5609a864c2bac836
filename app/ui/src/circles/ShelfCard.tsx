// One entry of a circle's shelf: the user's own copy, the others' copies, or both. The card shows
// the own book when there is one, unless it is lent out while someone else shares the title;
// then, as without an own book, it shows the first of the others' copies and what can be done
// with it. Titles, authors and names come from other people and are shown as text only.
import { useEffect, useState } from "react";
import type { Book } from "../api";
import { translate } from "../i18n";
import { CoverArt } from "../library/CoverArt";
import { isShareable, ownerName, untilDate, type LentEntry, type ShelfAnswer, type ShelfBook } from "./shelfFacts";
import { shelfCoverUrl } from "./shelfCover";
import { memberName } from "./circleFacts";
import type { ShelfEntry } from "./shelfEntries";

export interface ShelfCardActions {
  borrow(copy: ShelfBook): void;
  /** Cancels an asked copy or gives a borrowed one back. */
  endLoan(copy: ShelfBook): void;
  share(book: Book, share: boolean): void;
  readBorrowed(copy: ShelfBook): void;
  readOwn(book: Book): void;
}

export interface ShelfCardProps {
  entry: ShelfEntry;
  shelf: ShelfAnswer;
  /** The lent entry of each of the user's lent books, by uuid. */
  lent: ReadonlyMap<string, LentEntry>;
  busy: boolean;
  actions: ShelfCardActions;
}

/** The names of the copies' owners, each once, after "Yours" when the user has the book too. */
function ownerLine(entry: ShelfEntry, shelf: ShelfAnswer): string {
  const names = [...new Set(entry.copies.map((copy) => ownerName(shelf, copy.owner)))];
  return [...(entry.own ? [translate("Yours")] : []), ...names.map((name) => translate("{name}'s", { name }))].join(" · ");
}

export function ShelfCard({ entry, shelf, lent, busy, actions }: ShelfCardProps) {
  const first = entry.copies[0] ?? null;
  const lentEntry = entry.own ? lent.get(entry.own.uuid) : undefined;
  const own = entry.own && !(lentEntry && first) ? entry.own : null;
  const copy = own ? null : first;
  const away = own ? lentEntry !== undefined : copy?.state === "reading" || copy?.state === "lent";
  const classes = ["shelf-card", away ? "away" : "", copy?.state === "yours" ? "yours" : ""].filter(Boolean).join(" ");

  return (
    <article className={classes} aria-label={entry.title}>
      {entry.own ? <CoverArt book={entry.own} /> : <CopyCover circle={shelf.id} entry={entry} copy={first} />}
      <div className="shelf-card-text">
        <span className="card-title" title={entry.title}>
          {entry.position !== null && <small className="shelf-position">{entry.position}. </small>}
          {entry.title}
        </span>
        <span className="card-authors">{entry.authors.length ? entry.authors.join(", ") : translate("Unknown author")}</span>
        <span className="shelf-owners">{ownerLine(entry, shelf)}</span>
      </div>
      <div className="shelf-card-actions">
        {own ? (
          <OwnActions book={own} shared={entry.shared} lentEntry={lentEntry} busy={busy} actions={actions} />
        ) : (
          copy && <CopyActions copy={copy} shelf={shelf} busy={busy} actions={actions} />
        )}
      </div>
    </article>
  );
}

function OwnActions(props: { book: Book; shared: boolean; lentEntry: LentEntry | undefined; busy: boolean; actions: ShelfCardActions }) {
  const { book, shared, lentEntry, busy, actions } = props;
  const shareable = isShareable(book);
  return (
    <>
      {lentEntry ? (
        <small>{translate("With {name} until {date}", { name: memberName(lentEntry.borrower.email), date: untilDate(lentEntry.until) })}</small>
      ) : (
        shareable && (
          <button type="button" className="primary" disabled={busy} onClick={() => actions.readOwn(book)}>
            {translate("Read")}
          </button>
        )
      )}
      {shared ? (
        <>
          <button type="button" className="link-button" disabled={busy} onClick={() => actions.share(book, false)}>
            {translate("Stop sharing")}
          </button>
          {!lentEntry && <small>{translate(book.status === "reading" ? "Shared, once you have read it" : "Shared")}</small>}
        </>
      ) : shareable ? (
        <>
          <button type="button" className="link-button" disabled={busy} onClick={() => actions.share(book, true)}>
            {translate("Share")}
          </button>
          <small>{translate("Only you see it")}</small>
        </>
      ) : (
        <small>{translate("Only EPUB books without DRM can be shared")}</small>
      )}
    </>
  );
}

function CopyActions({ copy, shelf, busy, actions }: { copy: ShelfBook; shelf: ShelfAnswer; busy: boolean; actions: ShelfCardActions }) {
  const name = ownerName(shelf, copy.owner);
  switch (copy.state) {
    case "free":
      return (
        <button type="button" className="primary" disabled={busy} onClick={() => actions.borrow(copy)}>
          {translate(shelf.kind === "family" ? "Borrow" : "Ask to borrow")}
        </button>
      );
    case "asked":
      return (
        <>
          <small>{translate("Asked {name}", { name })}</small>
          <button type="button" className="link-button" disabled={busy} onClick={() => actions.endLoan(copy)}>
            {translate("Cancel")}
          </button>
        </>
      );
    case "yours":
      return (
        <>
          <button type="button" className="primary" disabled={busy} onClick={() => actions.readBorrowed(copy)}>
            {translate("Read")}
          </button>
          <button type="button" className="link-button" disabled={busy} onClick={() => actions.endLoan(copy)}>
            {translate("Give back")}
          </button>
          <small>{translate("Yours until {date}", { date: untilDate(copy.until) })}</small>
        </>
      );
    case "reading":
      return <small>{translate("{name} is reading it", { name })}</small>;
    case "lent":
      return <small>{translate("Lent to someone else")}</small>;
    default:
      return null;
  }
}

/** The cover of another member's copy, once it has arrived; until then the title set as type. */
function CopyCover({ circle, entry, copy }: { circle: string; entry: ShelfEntry; copy: ShelfBook | null }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    setUrl(null);
    if (!copy?.cover) return;
    let live = true;
    shelfCoverUrl(circle, copy).then(
      (address) => live && setUrl(address),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [circle, copy?.owner, copy?.cover?.sha]);
  return (
    <div className="cover" data-tone={entry.title.length % 6}>
      {url ? (
        <img src={url} alt="" />
      ) : (
        <div className="typeset-cover">
          <strong className="typeset-title">{entry.title}</strong>
          <span className="typeset-authors">{entry.authors.join(", ")}</span>
        </div>
      )}
    </div>
  );
}
