// The bar shown while books are selected: star, status, collection, share, tags, send, save
// copies, remove and clear, for all selected books at once.
import { statusLabels, statusOrder, type Book, type BookStatus, type BulkEdit, type Collection } from "../api";
import { translate, translatePlural } from "../i18n";
import { Icon } from "./Icon";

export interface BulkBarProps {
  books: readonly Book[];
  hidden: number;
  collections: readonly Collection[];
  shownCollection: Collection | null;
  circles: readonly { id: string; name: string }[];
  busy: boolean;
  sendLabel: string;
  sendShortLabel: string;
  onEdit(edit: BulkEdit, message?: string): void;
  onNewCollection(): void;
  onTags(): void;
  /** Sends the selected books; without it, the bar offers no sending. */
  onSend?: () => void;
  onSaveCopies(): void;
  onRemove(): void;
  onShare(circle: { id: string; name: string }): void;
  onClear(): void;
}

export function BulkBar(props: BulkBarProps) {
  const { books, hidden, collections, shownCollection, busy } = props;
  const n = books.length;
  const allStarred = n > 0 && books.every((book) => book.starred);
  const shared = books.every((book) => book.status === books[0]?.status) ? books[0]?.status : undefined;
  const chooseCollection = (value: string) => {
    if (value === "take-out" && shownCollection) {
      props.onEdit(
        { remove_from_collection: shownCollection.id },
        translatePlural('Took {n} book out of "{name}".|Took {n} books out of "{name}".', n, { name: shownCollection.name }),
      );
    } else if (value === "new") {
      props.onNewCollection();
    } else if (value.startsWith("add:")) {
      const collection = collections.find((c) => String(c.id) === value.slice(4));
      if (collection) {
        props.onEdit(
          { add_to_collection: collection.id },
          translatePlural('Added {n} book to "{name}".|Added {n} books to "{name}".', n, { name: collection.name }),
        );
      }
    }
  };
  return (
    <div className="bulk-bar toast glass" role="toolbar" aria-label={translate("Selected books")}>
      <div className="bulk-count" aria-live="polite">
        <strong>{translatePlural("{n} selected|{n} selected", n)}</strong>
        {hidden > 0 && <small>{translatePlural("{n} not shown here|{n} not shown here", hidden)}</small>}
      </div>
      <button
        type="button"
        className={"bulk-star" + (allStarred ? " on" : "")}
        aria-pressed={allStarred}
        aria-label={translate(allStarred ? "Unstar selected books" : "Star selected books")}
        title={translate(allStarred ? "Unstar" : "Star")}
        disabled={busy}
        onClick={() => props.onEdit({ starred: !allStarred })}
      >
        <Icon name="star" filled={allStarred} />
      </button>
      <select
        aria-label={translate("Reading status for selected books")}
        value={shared ?? ""}
        disabled={busy}
        onChange={(event) => {
          const status = event.target.value as BookStatus;
          if (statusOrder.includes(status)) props.onEdit({ status });
        }}
      >
        <option value="" disabled hidden>
          {translate("Status")}
        </option>
        {statusOrder.map((status) => (
          <option key={status} value={status}>
            {translate(statusLabels[status])}
          </option>
        ))}
      </select>
      <select
        className="compact-menu"
        aria-label={translate("Collection for selected books")}
        value=""
        disabled={busy}
        onChange={(event) => chooseCollection(event.target.value)}
      >
        <option value="" disabled hidden>
          {translate("Collection")}
        </option>
        {shownCollection && <option value="take-out">{translate('Take out of "{name}"', { name: shownCollection.name })}</option>}
        {collections
          .filter((collection) => collection.id !== shownCollection?.id)
          .map((collection) => {
            const members = new Set(collection.book_ids);
            return (
              <option key={collection.id} value={`add:${collection.id}`} disabled={books.every((book) => members.has(book.id))}>
                {translate('Add to "{name}"', { name: collection.name })}
              </option>
            );
          })}
        <option value="new">{translate("New collection...")}</option>
      </select>
      {props.circles.length > 0 && (
        <select
          className="compact-menu"
          aria-label={translate("Share selected books")}
          value=""
          disabled={busy}
          onChange={(event) => {
            const circle = props.circles.find((c) => c.id === event.target.value);
            if (circle) props.onShare(circle);
          }}
        >
          <option value="" disabled hidden>
            {translate("Share")}
          </option>
          {props.circles.map((circle) => (
            <option key={circle.id} value={circle.id}>
              {translate("Share with {name}", { name: circle.name })}
            </option>
          ))}
        </select>
      )}
      <button type="button" disabled={busy} onClick={props.onTags}>
        {translate("Tags")}
      </button>
      {props.onSend && (
        <button type="button" aria-label={props.sendLabel} disabled={busy} onClick={props.onSend}>
          <span className="roomy">{props.sendLabel}</span>
          <span className="tight">{props.sendShortLabel}</span>
        </button>
      )}
      <button
        type="button"
        aria-label={translate("Save copies of selected books")}
        title={translate("Save copies to a folder...")}
        disabled={busy}
        onClick={props.onSaveCopies}
      >
        <Icon name="import" />
      </button>
      <button type="button" className="danger" disabled={busy} onClick={props.onRemove}>
        {translate("Remove")}
      </button>
      <button type="button" aria-label={translate("Clear selection")} title={translate("Clear selection (Esc)")} disabled={busy} onClick={props.onClear}>
        <Icon name="close" />
      </button>
    </div>
  );
}
