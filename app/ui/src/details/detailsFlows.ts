// The frame's flows behind the details view and the edit details dialog: inline metadata
// edits, saving the dialog, saving a copy of a file and fetching a book from the account.
import { appApi, type Book, type BookDetails, type BookFile, type CoverImage, type Metadata } from "../api";
import { translate, translateError, translatePlural } from "../i18n";
import { errorText, openDialog, saveDialog } from "../native";
import type { FrameStore } from "../frame/frameStore";
import type { MetadataLookup } from "../dialogs/EditDetailsDialog";
import { downloadAccountOnlyBooks, type DownloadApi } from "../sync/downloadAccountOnlyBooks";
import { accountOnlyFiles } from "../sync/syncFacts";

export interface DetailsApi {
  updateDetails: typeof appApi.updateDetails;
  setCover: typeof appApi.setCover;
  findMetadata: typeof appApi.findMetadata;
  fetchCover: typeof appApi.fetchCover;
  exportFile: typeof appApi.exportFile;
  exportBooks: typeof appApi.exportBooks;
  downloadBook: typeof appApi.downloadBook;
  saveDialog: typeof saveDialog;
  openDialog: typeof openDialog;
}

const nativeApi: DetailsApi = { ...appApi, saveDialog, openDialog };

/** What `export_books` answers. */
interface ExportReport {
  files: number;
  problems: string[];
  notes: string[];
}

/** The last non-empty segment of a folder path, or the whole path when there is none. */
export function folderName(folder: string): string {
  const parts = folder.split(/[/\\]/).filter((part) => part !== "");
  return parts.length ? parts[parts.length - 1] : folder;
}

/** Opens the reader; a book whose files are only in the account is downloaded first, as an action. */
export function openReaderWithFiles(book: Book, store: FrameStore, api: DownloadApi): void {
  if (accountOnlyFiles(book).length === 0) {
    store.openReader(book.id);
    return;
  }
  void store.runAction(async () => {
    const [here] = await downloadAccountOnlyBooks([book], store, api);
    store.openReader(here.id);
  });
}

/** The details a book is saved with: the given metadata, its status, star and rating as shown. */
export function detailsOf(book: Book, metadata: Metadata): BookDetails {
  return { metadata, status: book.status, starred: book.starred, rating: book.rating ?? null };
}

/** The name the save dialog proposes for a copy of one of the book's files. */
export function copyName(book: Book, file: BookFile): string {
  const stem = [book.metadata.title, book.metadata.authors[0] ?? ""]
    .filter((part) => part !== "")
    .join(" - ")
    .replace(/[/\\:<>"|?*]/g, "-")
    .slice(0, 120);
  const fileName = file.path.split("/").pop() ?? "";
  const dot = fileName.lastIndexOf(".");
  const extension = dot >= 0 ? fileName.slice(dot + 1).toLowerCase() : "";
  return `${stem}.${extension || file.format}`;
}

/** The last segment of a path, after the last "/" or "\". */
export function lastSegment(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

export function detailsFlows(store: FrameStore, api: DetailsApi = nativeApi) {
  return {
    /** Edit details inline: the given fields replace those of the book's metadata. */
    changeMetadata(book: Book, change: Partial<Metadata>): boolean {
      const metadata = { ...book.metadata, ...change };
      return store.optimistic(
        (state) => ({ books: state.books.map((b) => (b.id === book.id ? { ...b, metadata } : b)) }),
        () => api.updateDetails(book.id, detailsOf(book, metadata)),
      );
    },

    /** The edit dialog's save: the details, then a new cover; the dialog shows what fails. */
    async saveDetails(book: Book, details: BookDetails, cover?: CoverImage): Promise<void> {
      await store.whenQueueEmpty();
      store.putBooks(await api.updateDetails(book.id, details));
      if (!cover) return;
      try {
        store.putBooks(await api.setCover(book.id, cover));
      } catch (failure) {
        throw new Error(translate("Your details were saved, but the new cover was not: {reason}", { reason: translateError(errorText(failure)) }));
      }
    },

    /** The metadata lookup of one book, for the edit dialog. */
    lookupFor(book: Book): MetadataLookup {
      return { find: () => api.findMetadata(book.id), fetchCover: (query) => api.fetchCover(query) };
    },

    /** Save a copy of one stored file where the user chooses. */
    saveCopy(book: Book, file: BookFile): Promise<boolean> {
      return store.runAction(async () => {
        const dest = await api.saveDialog({ title: translate("Save a copy"), defaultPath: copyName(book, file) });
        if (!dest) return;
        const note = await api.exportFile(book.id, file.id, dest);
        store.report(translate("Saved {name}.", { name: lastSegment(dest) }), typeof note === "string" ? [note] : []);
      });
    },

    /** Save copies of the books' files into one chosen folder. */
    saveCopiesTo(books: readonly Book[]): Promise<boolean> {
      return store.runAction(async () => {
        const folder = await api.openDialog({ directory: true, title: translate("Save copies to") });
        if (typeof folder !== "string") return;
        await downloadAccountOnlyBooks(books, store, api);
        store.report(translatePlural("Copying {n} book...|Copying {n} books...", books.length));
        const report = (await api.exportBooks(
          books.map((book) => book.id),
          folder,
        )) as ExportReport;
        store.report(translatePlural("Saved {n} file to {folder}.|Saved {n} files to {folder}.", report.files, { folder: folderName(folder) }), report.notes);
        if (report.problems.length > 0) store.showError([translate("Some files were not copied:"), ...report.problems].join("\n"));
      });
    },

    /** Brings the book's account files onto this device. */
    download(book: Book): Promise<boolean> {
      return store.runAction(async () => {
        await downloadAccountOnlyBooks([book], store, api);
      });
    },
  };
}
