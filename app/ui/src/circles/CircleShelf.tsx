// A circle's shelf, the main area while the circle is the view: the header in the circle's
// colours with search, the whose-books choice and the share dialog; the notice of the last
// action; the user's requests and lent books in this circle; then the series sections and the
// other books. Actions run one at a time; after each the shelf and the frame's lists load again.
import { useEffect, useMemo, useRef, useState } from "react";
import { appApi, type Book } from "../api";
import { translate } from "../i18n";
import { Icon } from "../library/Icon";
import { errorText } from "../native";
import { isFamily, memberName, type Circle } from "./circleFacts";
import { saveShares, shareInBatches } from "./shareInBatches";
import { ShareBooksDialog } from "./ShareBooksDialog";
import { ShelfCard, type ShelfCardActions } from "./ShelfCard";
import { shelfEntries, type ShelfEntry, type Whose } from "./shelfEntries";
import { lentMap, untilDate, type LoansAnswer, type ShelfAnswer, type ShelfBook } from "./shelfFacts";

export interface CircleShelfProps {
  circle: Circle;
  library: readonly Book[];
  synced: boolean;
  loans: LoansAnswer | null;
  /** The frame's refresh of its circles and loans. */
  refresh(): void;
  readBorrowedBook(loan: string, copy: ShelfBook): void;
  readOwnBook(book: Book): void;
  showError(text: string): void;
}

const whoseChoices: readonly [Whose, string][] = [
  ["all", "Everyone's books"],
  ["theirs", "Books to borrow"],
  ["mine", "My books"],
];

/** The shelf answer of the circle: the newest call's, loaded again on every change of `again`. */
function useShelf(circle: string, again: unknown[], showError: (text: string) => void): ShelfAnswer | null {
  const [shelf, setShelf] = useState<ShelfAnswer | null>(null);
  const latest = useRef(0);
  const report = useRef(showError);
  report.current = showError;
  useEffect(() => {
    const call = ++latest.current;
    appApi.shelf(circle).then(
      (answer) => call === latest.current && setShelf(answer as ShelfAnswer),
      (failure) => call === latest.current && report.current(errorText(failure)),
    );
    return () => {
      // A closed screen takes no more answers.
      if (call === latest.current) latest.current++;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [circle, ...again]);
  return shelf;
}

export function CircleShelf(props: CircleShelfProps) {
  const { circle, library, synced, loans, refresh, showError } = props;
  const [refreshes, setRefreshes] = useState(0);
  const shelf = useShelf(circle.id, [refreshes, loans], showError);
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [whose, setWhose] = useState<Whose>("all");
  const [sharing, setSharing] = useState(false);
  const family = isFamily(circle.kind);

  const again = () => {
    setRefreshes((n) => n + 1);
    refresh();
  };

  /** One action at a time; its result becomes the notice; then the shelf and the frame load again. */
  const run = async (action: () => Promise<string | null>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      setNotice(await action());
    } catch (failure) {
      showError(errorText(failure));
    }
    again();
    running.current = false;
    setBusy(false);
  };

  const actions: ShelfCardActions = {
    borrow: (copy) =>
      void run(async () => {
        const answer = (await appApi.borrow(circle.id, copy.owner, copy.key)) as { state?: string } | null;
        return translate(answer?.state === "lent" ? "{title} is yours for 3 weeks." : "Asked. {title} is yours once they say yes.", { title: copy.title });
      }),
    endLoan: (copy) => {
      const loan = copy.loan;
      if (loan === null || loan === undefined) return;
      void run(async () => {
        await appApi.endLoan(loan);
        return copy.state === "yours" ? translate("Given back. Thank you!") : null;
      });
    },
    share: (book, share) =>
      void run(async () => {
        await shareInBatches(circle.id, [book.uuid], share);
        return share
          ? translate("{title} is shared with {name}.", { title: book.metadata.title, name: circle.name })
          : translate("{title} is no longer shared.", { title: book.metadata.title });
      }),
    readBorrowed: (copy) => {
      if (copy.loan) props.readBorrowedBook(copy.loan, copy);
    },
    readOwn: (book) => props.readOwnBook(book),
  };

  const lent = useMemo(() => lentMap(loans), [loans]);
  const built = useMemo(() => (shelf ? shelfEntries(shelf, library, search, whose) : null), [shelf, library, search, whose]);
  const requests = loans?.requests.filter((request) => request.circle?.id === circle.id) ?? [];
  const lentHere = loans?.lent.filter((entry) => entry.circle?.id === circle.id) ?? [];
  const members = circle.members?.length ?? 0;

  const cards = (entries: ShelfEntry[]) => (
    <div className="shelf-grid">
      {entries.map((entry) => (
        <ShelfCard key={entry.id} entry={entry} shelf={shelf!} lent={lent} busy={busy} actions={actions} />
      ))}
    </div>
  );

  return (
    <div className="circle-shelf">
      <header className="view-header board compact circle-shelf-head" data-drag-region="">
        <p className="circle-kind">
          <Icon name="people" size={16} />
          <span>{translate(family ? "Family" : "Friends")}</span>
        </p>
        <h1 title={circle.name}>{circle.name}</h1>
        <p className="hero-summary">
          {translate(
            family
              ? "Borrow a free book at once. One reader at a time, as with a paper book."
              : "Ask to borrow a book, and its owner says yes. One reader at a time, as with a paper book.",
          )}
        </p>
        <div className="circle-shelf-tools hero-actions">
          <input type="search" placeholder={translate("Search")} aria-label={translate("Search this shelf")} value={search} onChange={(event) => setSearch(event.target.value)} />
          <select aria-label={translate("Whose books")} title={translate("Whose books")} value={whose} onChange={(event) => setWhose(event.target.value as Whose)}>
            {whoseChoices.map(([value, label]) => (
              <option key={value} value={value}>
                {translate(label)}
              </option>
            ))}
          </select>
          <button type="button" disabled={shelf === null || busy} onClick={() => setSharing(true)}>
            {translate("Choose books to share")}
          </button>
        </div>
      </header>
      <div className="circle-shelf-body">
        {notice && (
          <p className="circle-notice" role="status">
            {notice}
          </p>
        )}
        {shelf && shelf.mine.length > 0 && !synced && (
          <p className="circle-warning">{translate("Your books are not synced, so the others cannot see what you share. Turn on sync in the settings.")}</p>
        )}
        {members < 2 && (
          <p className="hint">
            {translate(
              (circle.invites?.length ?? 0) > 0
                ? "Only you are here so far: the people you invited have not joined yet."
                : "Only you are here so far. Invite people in Settings → Circles.",
            )}
          </p>
        )}
        {(requests.length > 0 || lentHere.length > 0) && (
          <section className="circle-loans" aria-label={translate("Your books in this circle")}>
            <h2>{translate("Your books in this circle")}</h2>
            <ul>
              {requests.map((request) => {
                const name = memberName(request.borrower.email);
                return (
                  <li key={request.id}>
                    <span>{translate("{name} would like to borrow {title}.", { name, title: request.title })}</span>
                    <button
                      type="button"
                      className="primary"
                      disabled={busy}
                      onClick={() =>
                        void run(async () => {
                          await appApi.lend(request.id);
                          return translate("{title} is lent to {name}.", { title: request.title, name });
                        })
                      }
                    >
                      {translate("Lend it")}
                    </button>
                    <button type="button" className="link-button" disabled={busy} onClick={() => void run(async () => (await appApi.endLoan(request.id), null))}>
                      {translate("Not now")}
                    </button>
                  </li>
                );
              })}
              {lentHere.map((entry) => (
                <li key={entry.id}>
                  <span>{translate("{title} is with {name} until {date}.", { title: entry.title, name: memberName(entry.borrower.email), date: untilDate(entry.until) })}</span>
                  <button
                    type="button"
                    className="link-button"
                    disabled={busy}
                    onClick={() =>
                      void run(async () => {
                        await appApi.endLoan(entry.id);
                        return translate("{title} is back with you.", { title: entry.title });
                      })
                    }
                  >
                    {translate("Take it back")}
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
        {built === null ? (
          <p role="status" className="loading">
            {translate("Loading books...")}
          </p>
        ) : built.sections.length === 0 && built.others.length === 0 ? (
          <div className="empty-state">
            <h2>{search !== "" ? translate('No results for "{query}"', { query: search }) : translate("Nothing on this shelf yet")}</h2>
            <p>{translate(search !== "" ? "Try a title, author, series or tag." : "Books show up here when someone shares them with the circle.")}</p>
          </div>
        ) : (
          <>
            {built.sections.map((section) => (
              <section key={section.name} className="shelf-series" aria-label={section.name}>
                <h2>
                  <Icon name="series" size={18} />
                  <span>{section.name}</span>
                </h2>
                {section.missing.length > 0 && <p className="hint">{translate("Nobody has number {numbers} yet", { numbers: section.missing.join(", ") })}</p>}
                {cards(section.titles)}
              </section>
            ))}
            {built.others.length > 0 &&
              (built.sections.length > 0 ? (
                <section className="shelf-series" aria-label={translate("Other books")}>
                  <h2>{translate("Other books")}</h2>
                  {cards(built.others)}
                </section>
              ) : (
                cards(built.others)
              ))}
          </>
        )}
      </div>
      {sharing && shelf && (
        <ShareBooksDialog
          circleName={circle.name}
          books={library}
          mine={shelf.mine}
          onClose={() => setSharing(false)}
          onSave={async (removed, added) => {
            try {
              await saveShares(circle.id, removed, added);
            } finally {
              again();
            }
          }}
        />
      )}
    </div>
  );
}
