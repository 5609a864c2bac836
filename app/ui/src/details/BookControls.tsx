// The controls of the details view's left page: rating, reading status, Read and the files.
import { statusOrder, type Book, type BookFile, type BookStatus } from "../api";
import { translate } from "../i18n";
import { Icon, statusIcons } from "../library/Icon";
import { clothOf } from "../library/views";
import { accountOnlyFiles } from "../sync/syncFacts";
import { canRead, readLabel, sizeText } from "./bookFacts";

const statusShort: Record<BookStatus, string> = { none: "Unread", want_to_read: "Want", reading: "Reading", finished: "Finished" };
const statusFull: Record<BookStatus, string> = { none: "Unread", want_to_read: "Want to read", reading: "Reading", finished: "Finished" };

export function RatingStars(props: { rating: number | null; busy: boolean; onRate(rating: number | null): void }) {
  const { rating } = props;
  return (
    <div className="rating-stars" role="group" aria-label={rating ? translate("Rated {n} out of 5", { n: rating }) : translate("Not rated")}>
      {[1, 2, 3, 4, 5].map((k) => {
        const on = rating !== null && k <= rating;
        return (
          <button
            key={k}
            type="button"
            className={on ? "on" : undefined}
            disabled={props.busy}
            aria-label={rating === k ? translate("Clear rating") : translate("Rate {n} out of 5", { n: k })}
            onClick={() => props.onRate(rating === k ? null : k)}
          >
            <Icon name="star" filled={on} size={18} />
          </button>
        );
      })}
    </div>
  );
}

export function StatusChoice(props: { status: BookStatus; busy: boolean; onStatus(status: BookStatus): void }) {
  return (
    <div className="status-choice" role="group" aria-label={translate("Reading status")}>
      {statusOrder.map((status) => (
        <button
          key={status}
          type="button"
          data-cloth={clothOf({ kind: "status", status })}
          aria-pressed={status === props.status}
          aria-label={translate(statusFull[status])}
          title={translate(statusFull[status])}
          disabled={props.busy}
          onClick={() => {
            if (status !== props.status) props.onStatus(status);
          }}
        >
          <Icon name={statusIcons[status]} size={16} />
          <span>{translate(statusShort[status])}</span>
        </button>
      ))}
    </div>
  );
}

export function ReadButton(props: { book: Book; busy: boolean; onRead(): void }) {
  if (!canRead(props.book)) return null;
  return (
    <button type="button" className="primary read-button" disabled={props.busy} onClick={props.onRead}>
      <Icon name="open" size={17} />
      <span>{readLabel(props.book)}</span>
    </button>
  );
}

function protectionNote(file: BookFile): string {
  if (file.protection === "drm") return ", " + translate("protected by DRM");
  if (file.protection === "unknown") return ", " + translate("protection unknown");
  return "";
}

export function FileList(props: { book: Book; busy: boolean; onDownload(): void; onSaveCopy(file: BookFile): void }) {
  const { book } = props;
  const remote = accountOnlyFiles(book);
  if (remote.length > 0) {
    return (
      <ul className="file-list">
        {remote.map((file, index) => (
          <li key={file.sha256}>
            <strong>{file.format.toUpperCase()}</strong>
            <span>{sizeText(file.size) + ", " + translate("in your Lekta Account")}</span>
            {index === 0 && (
              <button
                type="button"
                className="quiet"
                aria-label={translate("Download to this device")}
                title={translate("Download to this device")}
                disabled={props.busy}
                onClick={props.onDownload}
              >
                <Icon name="download" size={16} />
              </button>
            )}
          </li>
        ))}
      </ul>
    );
  }
  if (book.files.length > 0) {
    return (
      <ul className="file-list">
        {book.files.map((file) => {
          const format = file.format.toUpperCase();
          const editable = file.format === "epub" && file.protection !== "drm";
          return (
            <li key={file.id}>
              <strong>{format}</strong>
              <span title={file.path}>{sizeText(file.size) + protectionNote(file)}</span>
              <button
                type="button"
                className="quiet"
                aria-label={translate("Save a copy of the {format}", { format })}
                title={translate(editable ? "Save a copy with your edits..." : "Save a copy of the original file...")}
                disabled={props.busy}
                onClick={() => props.onSaveCopy(file)}
              >
                <Icon name="import" size={16} />
              </button>
            </li>
          );
        })}
      </ul>
    );
  }
  return (
    <p className="file-list elsewhere">
      <Icon name="cloud" size={16} />
      <span>{translate("The file of this book is on another of your devices.")}</span>
    </p>
  );
}
