// The details view as the frame shows it: its inputs taken from the frame's state, its
// callbacks turned into the frame's flows.
import { useMemo } from "react";
import type { Book } from "../api";
import type { FrameState } from "../frame/frameState";
import type { FrameStore } from "../frame/frameStore";
import { filterBooks } from "../library/views";
import { BookDetailsView } from "./BookDetailsView";
import { detailsFlows } from "./detailsFlows";

/** The books of the book's series in series order, or none when it has no series. */
export function seriesBooks(books: readonly Book[], book: Book): Book[] {
  const name = book.metadata.series;
  if (name === null) return [];
  return filterBooks(books, { kind: "series", name }, "", "series");
}

export function OpenBookDetails(props: {
  store: FrameStore;
  state: FrameState;
  book: Book;
  busy: boolean;
  tagNames: readonly string[];
  sendLabel: string;
  onSend(): void;
  /** The frame's reading of an own book: refused while it is lent out. */
  onRead(book: Book): void;
  covered: boolean;
  hidden: boolean;
}) {
  const { store, state, book } = props;
  const flows = useMemo(() => detailsFlows(store), [store]);
  const row = useMemo(
    () => state.detailsRow.map((id) => state.books.find((b) => b.id === id)).filter((b): b is Book => b !== undefined),
    [state.detailsRow, state.books],
  );
  const series = useMemo(() => seriesBooks(state.books, book), [state.books, book]);
  return (
    <BookDetailsView
      book={book}
      busy={props.busy}
      row={row}
      series={series}
      tagSuggestions={props.tagNames}
      from={state.openFrom}
      covered={props.covered}
      hidden={props.hidden}
      sendLabel={props.sendLabel}
      onSend={props.onSend}
      onClose={store.closeDetails}
      onOpen={(other) => store.stepDetails(other, series.map((b) => b.id))}
      onStar={() => void store.star(book)}
      onEdit={() => store.openEditDialog(book.id)}
      onRead={() => props.onRead(book)}
      onDownload={() => void flows.download(book)}
      onSaveCopy={(file) => void flows.saveCopy(book, file)}
      onSetSeries={(name, position) => void store.setSeries(book, name, position)}
      onStatus={(status) => void store.setStatus(book, status)}
      onRate={(rating) => void store.setRating(book, rating)}
      onView={(view) => store.chooseView(view)}
      onChange={(change) => void flows.changeMetadata(book, change)}
    />
  );
}
