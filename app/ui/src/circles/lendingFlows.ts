// The frame's flows of lending: reading one's own book from a shelf (refused while it is lent
// out, downloaded first when only the account has it), reading a borrowed book with its place
// kept on the server, closing it, and sharing the selected books with a circle.
import { appApi, localBookId, type Book, type ReadingPosition } from "../api";
import type { FrameStore } from "../frame/frameStore";
import { translate, translatePlural } from "../i18n";
import { openReaderWithFiles } from "../details/detailsFlows";
import { memberName } from "./circleFacts";
import { shareInBatches } from "./shareInBatches";
import { isShareable, lentMap, untilDate, type ShelfBook } from "./shelfFacts";

export type LendingApi = Pick<typeof appApi, "closeBorrowed" | "savePlace" | "shareBooks" | "downloadBook">;

/** The record the reader opens for a borrowed copy: no file of the library, the place from the loans. */
export function borrowedRecord(loan: string, copy: ShelfBook, place: ReadingPosition | null): Book {
  return {
    id: localBookId(loan),
    uuid: copy.key,
    added_at: "",
    starred: false,
    status: "reading",
    rating: null,
    cover_path: null,
    position: place,
    files: [],
    elsewhere: [],
    metadata: {
      title: copy.title,
      authors: copy.authors,
      identifiers: [],
      tags: [],
      series: copy.series?.[0] ?? null,
      series_index: copy.series?.[1] ?? null,
      language: null,
      publisher: null,
      description: null,
      published: null,
    },
  };
}

export function lendingFlows(store: FrameStore, api: LendingApi = appApi) {
  return {
    readOwnBook(book: Book): void {
      const lent = lentMap(store.getState().loans).get(book.uuid);
      if (lent) {
        store.showError(
          translate("{title} is with {name} until {date}.", { title: book.metadata.title, name: memberName(lent.borrower.email), date: untilDate(lent.until) }),
        );
        return;
      }
      openReaderWithFiles(book, store, api);
    },

    readBorrowedBook(loan: string, copy: ShelfBook): void {
      const entry = store.getState().loans?.borrowed.find((borrowed) => borrowed.id === loan);
      store.openBorrowedReader(loan, borrowedRecord(loan, copy, (entry?.place as ReadingPosition | null | undefined) ?? null));
    },

    /** Every place the reader reports goes to the server at once; nothing is shown of its answer. */
    saveBorrowedPlace(position: ReadingPosition): void {
      const borrowed = store.getState().borrowed;
      if (borrowed) api.savePlace(borrowed.loan, position).catch(() => undefined);
    },

    closeBorrowedReader(): void {
      const borrowed = store.getState().borrowed;
      if (!borrowed) return;
      api.closeBorrowed(borrowed.book.id).catch(() => undefined);
      store.forgetBorrowed();
      store.refreshCircles();
    },

    shareSelected(circle: { id: string; name: string }): void {
      const selected = store.selectedBooks();
      const shareable = selected.filter(isShareable);
      if (shareable.length === 0) {
        store.showError(translate("Only EPUB books without DRM can be shared"));
        return;
      }
      void store.runAction(async () => {
        await shareInBatches(circle.id, shareable.map((book) => book.uuid), true, api.shareBooks);
        const left = selected.length - shareable.length;
        const shared = translatePlural("Shared {n} book with {name}.|Shared {n} books with {name}.", shareable.length, { name: circle.name });
        store.report(
          left > 0 ? shared + " " + translatePlural("{n} cannot be shared: only EPUB books without DRM can.|{n} cannot be shared: only EPUB books without DRM can.", left) : shared,
        );
        store.refreshCircles();
      });
    },
  };
}
