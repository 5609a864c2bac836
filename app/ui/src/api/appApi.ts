// The page's one client of the native commands. Every method sends one command with an
// argument object whose keys are the method's parameters; the promise resolves with the
// command's answer and rejects with its error text (shown through translateError).
import { invoke, listen, onDragDrop, setTheme as setWindowTheme, type Unlisten, type WindowTheme } from "../native";
import type { CopyReport, Delivery, KindleSettings, ReaderDrive, SendReport } from "./delivery";
import { loanOfLocalId, type LoanId } from "./localIds";
import type {
  Account,
  BackupReport,
  Book,
  BookDetails,
  BookStatus,
  BulkEdit,
  Collection,
  CollectionDetails,
  CoverImage,
  Facets,
  Filter,
  LibraryInfo,
  LookupQuery,
  MetadataCandidate,
  MetadataSourcesStatus,
  OpenedBook,
  Progress,
  ReadingPosition,
  RemovedBook,
  RestoreReport,
  SeriesMark,
  ServerInfo,
  SyncStatus,
  UpdateInfo,
} from "./types";

/** Raw bytes as the transport hands them over. */
export type Bytes = ArrayBuffer | Uint8Array<ArrayBuffer>;

/** What a command answers whose shape the page passes on without reading it here. */
type Answer = unknown;

type Id = number;

function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, args);
}

interface SyncEvent {
  status: SyncStatus;
  changed: boolean;
}

// The whole library's listing, asked for as the page's script starts rather than once the frame
// is drawn: the first listing without a filter takes it instead of asking again.
let earlyListing: Promise<Book[]> | undefined;

const askListing = (filter?: Filter | null) => call<Book[]>("list_books", { filter });

/** Asks for the whole library's listing now, for the first `listBooks` without a filter. */
export function listBooksEarly(): void {
  earlyListing ??= askListing();
}

function listBooks(filter?: Filter | null): Promise<Book[]> {
  const early = filter == null ? earlyListing : undefined;
  if (early) {
    earlyListing = undefined;
    return early;
  }
  return askListing(filter);
}

export const appApi = {
  // Library
  listBooks,
  facets: () => call<Facets>("facets"),
  seriesMarks: () => call<SeriesMark[]>("series_marks"),
  collections: () => call<Collection[]>("list_collections"),
  saveCollection: (id: Id | null, details: CollectionDetails) =>
    call<Collection>("save_collection", { id, details }),
  deleteCollection: (id: Id) => call<null>("delete_collection", { id }),
  editBooks: (ids: Id[], edit: BulkEdit) => call<null>("edit_books", { ids, edit }),
  removeBooks: (ids: Id[]) => call<null>("remove_books", { ids }),
  removedBooks: () => call<RemovedBook[]>("removed_books"),
  restoreBooks: (uuids: string[]) => call<Answer>("restore_books", { uuids }),
  updateDetails: (id: Id, details: BookDetails) => call<Book>("update_book_details", { id, details }),
  importBook: (path: string) => call<Answer>("import_book", { path }),
  importCalibre: (path: string) => call<Answer>("import_calibre", { path }),

  // One book
  setStarred: (id: Id, starred: boolean) => call<null>("set_starred", { id, starred }),
  setStatus: (id: Id, status: BookStatus) => call<null>("set_status", { id, status }),
  setRating: (id: Id, rating: number | null) => call<null>("set_rating", { id, rating }),
  setPosition: (id: Id, position: ReadingPosition) => call<null>("set_position", { id, position }),

  /** Opens a book for reading: a borrowed book (negative local id) through its loan. */
  openBook: (id: Id): Promise<OpenedBook> => {
    const loan = loanOfLocalId(id);
    return loan === undefined
      ? call<OpenedBook>("open_book", { id })
      : call<OpenedBook>("open_borrowed", { loan, fileId: id });
  },
  /** Closes a borrowed book's download; a library book needs nothing. */
  closeBorrowed: (id: Id): Promise<null> => {
    const loan = loanOfLocalId(id);
    return loan === undefined ? Promise.resolve(null) : call<null>("close_borrowed", { loan, fileId: id });
  },
  readBookFile: (fileId: Id, path: string) => call<Bytes>("read_book_file", { fileId, path }),
  openLink: (url: string) => call<null>("open_link", { url }),
  setSeries: (id: Id, series: string | null, position: number | null) =>
    call<Book>("set_series", { id, series, position }),
  markSeries: (name: string, starred: boolean, status: BookStatus) =>
    call<SeriesMark>("mark_series", { name, starred, status }),

  // Sending and exporting
  sendToKindle: (ids: Id[]) => call<SendReport>("send_to_kindle", { ids }),
  amazonsAppInstalled: () => call<boolean>("amazons_app_installed"),
  /** Opens Amazon's app; answers whether it is installed. */
  openAmazonsApp: () => call<boolean>("open_amazons_app"),
  exportFile: (bookId: Id, fileId: Id, dest: string) => call<Answer>("export_file", { bookId, fileId, dest }),
  exportBooks: (ids: Id[], folder: string) => call<Answer>("export_books", { ids, folder }),

  // Backup and the application
  backUp: (dest: string) => call<BackupReport>("back_up_library", { dest }),
  restoreLibrary: (path: string) => call<RestoreReport>("restore_library", { path }),
  libraryInfo: () => call<LibraryInfo>("library_info"),
  checkUpdate: () => call<UpdateInfo | null>("check_update"),
  installUpdate: () => call<null>("install_update"),
  showLibraryFolder: () => call<null>("show_library_folder"),

  // E-readers and Kindle delivery
  readerDrives: () => call<ReaderDrive[]>("reader_drives"),
  rememberReaderDrive: (name: string) => call<null>("remember_reader_drive", { name }),
  copyToReader: (ids: Id[], drive: string) => call<CopyReport>("copy_to_reader", { ids, drive }),
  ejectReader: (drive: string) => call<null>("eject_reader", { drive }),
  kindleSettings: () => call<KindleSettings>("kindle_settings"),
  /** `password` is empty when none was typed: the stored one is used. */
  saveKindleSettings: (settings: KindleSettings, password: string) =>
    call<null>("save_kindle_settings", { settings, password }),
  kindleDelivery: () => call<Delivery>("kindle_delivery"),

  // Account and sync
  account: () => call<Account | null>("account"),
  syncStatus: () => call<SyncStatus>("sync_status"),
  syncNow: () => call<null>("sync_now"),
  setSync: (on: boolean) => call<Answer>("set_sync", { on }),
  keepsAllBooks: () => call<boolean>("keeps_all_books"),
  setKeepsAllBooks: (keep: boolean) => call<Answer>("set_keeps_all_books", { keep }),
  downloadBook: (id: Id) => call<Book>("download_book", { id }),
  syncWithThisAccount: () => call<Answer>("sync_with_this_account"),
  sendCode: (email: string, language: string) => call<null>("send_code", { email, language }),
  signIn: (email: string, code: string) => call<Account>("sign_in", { email, code }),
  signInWithPassword: (email: string, password: string) =>
    call<Account>("sign_in_with_password", { email, password }),
  register: (email: string, password: string, invite: string | null) =>
    call<Account>("register", { email, password, invite }),
  changePassword: (password: string, newPassword: string) =>
    call<null>("change_password", { password, newPassword }),
  server: () => call<ServerInfo>("server"),
  connectServer: (url: string | null) => call<ServerInfo>("connect_server", { url }),
  signOut: () => call<null>("sign_out"),
  removeDevice: (id: string) => call<null>("remove_device", { id }),

  // Circles and lending
  circles: () => call<Answer>("circles"),
  createCircle: (kind: string, name: string) => call<Answer>("create_circle", { kind, name }),
  renameCircle: (circle: string, name: string) => call<Answer>("rename_circle", { circle, name }),
  endCircle: (circle: string) => call<Answer>("end_circle", { circle }),
  inviteToCircle: (circle: string, email: string, language: string) =>
    call<Answer>("invite_to_circle", { circle, email, language }),
  takeBackInvite: (circle: string, invite: string) => call<Answer>("take_back_invite", { circle, invite }),
  removeFromCircle: (circle: string, member: string) => call<Answer>("remove_from_circle", { circle, member }),
  acceptInvitation: (invitation: string) => call<Answer>("accept_invitation", { invitation }),
  declineInvitation: (invitation: string) => call<Answer>("decline_invitation", { invitation }),
  shelf: (circle: string) => call<Answer>("circle_shelf", { circle }),
  shareBooks: (circle: string, books: string[], share: boolean) =>
    call<Answer>("share_books", { circle, books, share }),
  borrow: (circle: string, owner: string, book: string) => call<Answer>("borrow_book", { circle, owner, book }),
  lend: (loan: LoanId) => call<Answer>("lend_book", { loan }),
  endLoan: (loan: LoanId) => call<Answer>("end_loan", { loan }),
  loans: () => call<Answer>("loans"),
  savePlace: (loan: LoanId, place: ReadingPosition) => call<Answer>("save_loan_place", { loan, place }),
  /** A shelf cover as a blob address the caller may use as an image source (not released here). */
  shelfCover: async (circle: string, owner: string, sha: string): Promise<string> => {
    const bytes = await call<Bytes>("shelf_cover", { circle, owner, sha });
    return URL.createObjectURL(new Blob([bytes]));
  },
  deleteAccount: () => call<null>("delete_account"),
  openBilling: (manage: boolean) => call<null>("open_billing", { manage }),
  sendTestBook: (kindles: string[], title: string, text: string, language: string) =>
    call<null>("send_test_book", { kindles, title, text, language }),
  /** Null when sent, or a warning text. */
  emailToKindle: (id: Id) => call<string | null>("email_to_kindle", { id }),

  // Metadata and covers
  metadataSourcesStatus: () => call<MetadataSourcesStatus>("metadata_sources_status"),
  findMetadata: (bookId: Id) => call<MetadataCandidate[]>("find_metadata", { bookId }),
  fetchCover: (query: LookupQuery) => call<CoverImage | null>("fetch_cover", { query }),
  setCover: (bookId: Id, cover: CoverImage) => call<Book>("set_cover", { bookId, cover }),

  // The window and events
  /** Sets the window's theme; null gives it back to the desktop. */
  setTheme: (theme: WindowTheme): Promise<void> => setWindowTheme(theme),
  onSync: (handler: (status: SyncStatus, changed: boolean) => void): Promise<Unlisten> =>
    listen<SyncEvent>("sync", (payload) => handler(payload.status, payload.changed)),
  onBackupProgress: (handler: (progress: Progress) => void): Promise<Unlisten> =>
    listen<Progress>("backup-progress", handler),
  onCalibreProgress: (handler: (progress: Progress) => void): Promise<Unlisten> =>
    listen<Progress>("calibre-import-progress", handler),
  /** Files dragged over the window: hover true on enter, false on leave and before a drop. */
  onFileDrop: (hover: (over: boolean) => void, drop: (paths: string[]) => void): Promise<Unlisten> =>
    onDragDrop((event) => {
      switch (event.type) {
        case "enter":
          hover(true);
          break;
        case "leave":
          hover(false);
          break;
        case "drop":
          hover(false);
          drop(event.paths ?? []);
          break;
        case "over":
          break;
      }
    }),
};

export type AppApi = typeof appApi;
