// The settings' list of removed books, each with a Restore button.
import { useEffect, useRef, useState } from "react";
import { appApi, type Book, type RemovedBook } from "../api";
import { currentLanguage, translate, translatePlural } from "../i18n";

export const removedShownAtFirst = 8;

export interface RemovedBooksListProps {
  /** Only a signal: a new list means the library changed. */
  books: readonly Book[];
  busy: boolean;
  onRestore(uuids: string[]): Promise<unknown>;
  onError(text: string): void;
  load?: () => Promise<RemovedBook[]>;
}

export function RemovedBooksList({ books, busy, onRestore, onError, load = appApi.removedBooks }: RemovedBooksListProps) {
  const [list, setList] = useState<RemovedBook[] | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [reloads, setReloads] = useState(0);
  const latest = useRef(0);

  useEffect(() => {
    const ticket = ++latest.current;
    load().then(
      (answer) => {
        if (ticket === latest.current) setList(answer);
      },
      (error) => {
        if (ticket === latest.current) onError(String(error));
      },
    );
    return () => {
      // A list that has gone ignores every later answer.
      latest.current++;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [books, reloads]);

  if (list === null) return null;
  if (list.length === 0) return <p className="hint">{translate("Nothing has been removed.")}</p>;
  const dates = new Intl.DateTimeFormat(currentLanguage(), { dateStyle: "long" });
  const shown = expanded ? list : list.slice(0, removedShownAtFirst);
  return (
    <div className="removed-books">
      <ul>
        {shown.map((entry) => {
          const removedOn = translate("removed on {date}", { date: dates.format(new Date(entry.removed_at * 1000)) });
          return (
            <li key={entry.uuid}>
              <div>
                <span className="removed-title">{entry.title}</span>
                <small>{entry.authors.length ? entry.authors.join(", ") + " · " + removedOn : removedOn}</small>
              </div>
              <button
                type="button"
                aria-label={translate("Restore {title}", { title: entry.title })}
                disabled={busy}
                onClick={async () => {
                  await onRestore([entry.uuid]);
                  setReloads((n) => n + 1);
                }}
              >
                {translate("Restore")}
              </button>
            </li>
          );
        })}
      </ul>
      {!expanded && list.length > removedShownAtFirst && (
        <button type="button" className="link-button" onClick={() => setExpanded(true)}>
          {translatePlural("Show {n} more|Show {n} more", list.length - removedShownAtFirst)}
        </button>
      )}
    </div>
  );
}
