// The searchable book list of the dialogs that choose books (a collection's, a circle's
// shares): the "Find books" field and one checkbox row per book, its title and a line below.
import type { ReactNode } from "react";
import type { Book } from "../api";
import { translate } from "../i18n";

export function FindBooksField(props: { value: string; disabled: boolean; onChange(value: string): void }) {
  return (
    <label className="field">
      <span>{translate("Find books")}</span>
      <input
        type="search"
        placeholder={translate("Search titles, authors, series or tags")}
        value={props.value}
        disabled={props.disabled}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </label>
  );
}

export function BookChecklist<Key extends string | number>(props: {
  label: string;
  books: readonly Book[];
  keyOf(book: Book): Key;
  checked(key: Key): boolean;
  disabled: boolean;
  onToggle(key: Key): void;
  /** What the row shows under the title. */
  details(book: Book): ReactNode;
}) {
  return (
    <ul className="collection-books" role="group" aria-label={props.label}>
      {props.books.map((book) => {
        const key = props.keyOf(book);
        return (
          <li key={key}>
            <label>
              <input type="checkbox" checked={props.checked(key)} disabled={props.disabled} onChange={() => props.onToggle(key)} />
              <strong>{book.metadata.title}</strong>
              {props.details(book)}
            </label>
          </li>
        );
      })}
    </ul>
  );
}
