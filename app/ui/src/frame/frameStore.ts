// The application frame's rules without React: the library lists, the one command queue,
// optimistic changes with a reload on failure, actions that run alone, the selection, the
// toasts' timing and the flows that change the library. The AppFrame component draws this
// state and forwards the user's doings here.
import { appApi, type Account, type Book, type BookStatus, type BulkEdit, type CollectionDetails, type ReadingPosition, type SeriesMark, type ServerInfo } from "../api";
import { translate, translateError, translatePlural } from "../i18n";
import { importFiles, IMPORTABLE_EXTENSIONS, droppedWarning, splitDropped } from "../import/importFiles";
import { readCirclesAnswer } from "../circles/circleFacts";
import { readLoansAnswer } from "../circles/shelfFacts";
import { applyBulkEdit, applyBulkEditToCollections } from "../library/bulkEdit";
import { parseSeriesPosition } from "../library/seriesPosition";
import { facetCounts, filterBooks, placeNamesAhead, sameName, searchNarrows, searchWords, sortKeys, type FacetCounts, type SortKey, type View } from "../library/views";
import { errorText, openDialog, type Unlisten } from "../native";
import { accountCanSync } from "../sync/syncFacts";
import { CommandQueue } from "./commandQueue";
import { busy, dialogOpen, initialState, type FrameState, type Layout } from "./frameState";
import { clickSelects, pickOne, selectingClick } from "./selection";

export type FrameApi = typeof appApi & { openDialog: typeof openDialog };

export const layoutKey = "lekta.library-layout";
export const messageSeconds = 6;
export const undoMessageSeconds = 15;
export const updateCheckHours = 12;
export const circlesPollSeconds = 120;

/** What the calibre import flow reads of its report. */
interface CalibreReport {
  books_seen: number;
  books_created: number;
  files_imported: number;
  skipped_missing: number;
  warnings?: string[];
  errors?: string[];
}

type Patch = Partial<FrameState> | ((state: FrameState) => Partial<FrameState>);

/** Where the frame keeps its layout; the page's local storage unless a test gives another. */
export interface LayoutStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function browserStorage(): LayoutStorage {
  return window.localStorage;
}

export class FrameStore {
  private state: FrameState;
  private readonly listeners = new Set<() => void>();
  private readonly queue = new CommandQueue();
  /** Read and set at once, so a second action started in the same moment is refused. */
  private actionFlag = false;
  private reloadPending = false;
  private disposed = false;
  private messageTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly cleanups: (() => void)[] = [];
  private shownMemo: { key: unknown[]; search: string; value: Book[] } | undefined;
  private facetsMemo: { books: readonly Book[]; value: FacetCounts } | undefined;

  constructor(
    private readonly api: FrameApi = { ...appApi, openDialog },
    startInSettings = false,
    private readonly storage: () => LayoutStorage = browserStorage,
  ) {
    this.state = initialState(startInSettings);
  }

  getState = (): FrameState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Patch): void {
    if (this.disposed) return;
    const before = this.state;
    this.state = { ...before, ...(typeof patch === "function" ? patch(before) : patch) };
    this.rearmMessageTimer(before);
    this.followAccount(before);
    for (const listener of [...this.listeners]) listener();
  }

  // ---- Derived values, computed once per change of their inputs ----

  shownBooks(): Book[] {
    const { books, view, search, sort, collections } = this.state;
    const key = [books, view, sort, collections];
    const memo = this.shownMemo;
    if (memo && memo.search === search && memo.key.every((part, i) => part === key[i])) return memo.value;
    // A search grown by a keystroke looks only at the books the shorter one found.
    const narrows = memo !== undefined && memo.key.every((part, i) => part === key[i]) && searchNarrows(searchWords(memo.search), searchWords(search));
    this.shownMemo = { key, search, value: filterBooks(books, view, search, sort, collections, narrows ? memo.value : undefined) };
    return this.shownMemo.value;
  }

  /** The facets of the library's books, or of the given ones (an earlier listing). */
  facets(books: readonly Book[] = this.state.books): FacetCounts {
    if (this.facetsMemo?.books !== books) {
      this.facetsMemo = { books, value: facetCounts(books) };
    }
    return this.facetsMemo.value;
  }

  selectedBooks(): Book[] {
    return this.state.books.filter((book) => this.state.selection.has(book.id));
  }

  /** The series mark a series view shows: the stored one of that name, else an empty one. */
  seriesMark(name: string): SeriesMark {
    return this.state.marks.find((mark) => sameName(mark.name, name)) ?? { name, starred: false, status: "none" };
  }

  // ---- Account-driven work: sync on focus and the circles poll ----

  /** The account has a plan, or an account is known and the server does no billing. */
  syncOnFocus(state: FrameState = this.state): boolean {
    return accountCanSync(state.account, state.server);
  }

  private endFocusNudge: (() => void) | undefined;

  /** While the account can sync: a sync now, and another each time the window gains focus. */
  private nudgeSync(wanted: boolean): void {
    if (wanted === (this.endFocusNudge !== undefined)) return;
    if (!wanted) {
      this.endFocusNudge?.();
      this.endFocusNudge = undefined;
      return;
    }
    const nudge = () => void this.api.syncNow().catch(() => undefined);
    window.addEventListener("focus", nudge);
    this.endFocusNudge = () => window.removeEventListener("focus", nudge);
    nudge();
  }

  circlesAvailable(state: FrameState = this.state): boolean {
    return Boolean(state.account) && Boolean(state.server?.circles);
  }

  private circlesTimer: ReturnType<typeof setInterval> | undefined;

  private followAccount(before: FrameState): void {
    const s = this.state;
    if (before.account === s.account && before.server === s.server && before.settingsShown === s.settingsShown) return;
    this.nudgeSync(this.syncOnFocus());
    const available = this.circlesAvailable();
    if (available && (!this.circlesAvailable(before) || before.settingsShown !== s.settingsShown)) {
      this.pollCircles();
    } else if (!available && this.circlesTimer !== undefined) {
      clearInterval(this.circlesTimer);
      this.circlesTimer = undefined;
      queueMicrotask(() => this.set({ circles: [], loans: null }));
    }
  }

  /** Asks for the circles at once and every 120 seconds, starting the wait anew. */
  private pollCircles(): void {
    clearInterval(this.circlesTimer);
    this.refreshCircles();
    this.circlesTimer = setInterval(this.refreshCircles, circlesPollSeconds * 1000);
  }

  /** Asks for the circles, and the loans when the server lends; failures keep what is known. */
  refreshCircles = (): void => {
    if (!this.circlesAvailable()) return;
    this.api.circles().then(
      (answer) => {
        if (!this.circlesAvailable()) return;
        const circles = readCirclesAnswer(answer).circles;
        this.set((state) => ({
          circles,
          view: state.view.kind === "circle" && !circles.some((c) => c.id === (state.view as { id: string }).id) ? { kind: "all" } : state.view,
        }));
      },
      () => undefined,
    );
    if (this.state.server?.lending !== true) return;
    this.api.loans().then(
      (answer) => this.circlesAvailable() && this.set({ loans: readLoansAnswer(answer) }),
      () => undefined,
    );
  };

  // ---- Start and end ----

  /** Reads the stored layout and asks for everything the frame shows. */
  start(): void {
    this.disposed = false;
    this.readLayout();
    Promise.all([this.api.listBooks(), this.api.seriesMarks(), this.api.collections()]).then(
      ([books, marks, collections]) => {
        // Where the start-up time goes, for measuring the window on a large library.
        performance.mark("lekta:books-listed");
        this.set({ books, marks, collections, loading: false });
        placeNamesAhead(books);
      },
      (error) => this.set({ error: errorText(error), loadFailed: true, loading: false }),
    );
    this.api.metadataSourcesStatus().then(
      (metadataSources) => this.set({ metadataSources }),
      (error) =>
        this.set({
          metadataSources: {
            available: false,
            message: translate("Metadata lookup is unavailable: {reason}", { reason: translateError(error) }),
          },
        }),
    );
    void this.readKindleSettings();
    this.api.account().then((account) => this.set({ account }), () => undefined);
    this.api.server().then((server) => this.set({ server }), () => undefined);
    const checkUpdate = () => this.api.checkUpdate().then((update) => this.set({ update }), () => undefined);
    void checkUpdate();
    const updateTimer = setInterval(checkUpdate, updateCheckHours * 3600 * 1000);
    this.cleanups.push(() => clearInterval(updateTimer));
    this.api.syncStatus().then((sync) => this.set({ sync }), () => undefined);
    this.listenTo(
      this.api.onSync((sync, changed) => {
        this.set({ sync });
        if (changed) this.requestReload();
      }),
      (error) => this.set({ error: errorText(error) }),
    );
    this.nudgeSync(this.syncOnFocus());
    this.listenTo(
      this.api.onFileDrop(
        (over) => this.set({ dragging: over }),
        (paths) => this.dropFiles(paths),
      ),
      (error) => this.set({ error: "Dropping files is unavailable: " + errorText(error) }),
    );
  }

  /** Takes the e-reader kind of the delivery settings; a failed read keeps the one known. */
  readKindleSettings = (): Promise<void> =>
    this.api.kindleSettings().then(
      (settings) => this.set({ readerKind: settings?.reader ?? null }),
      () => undefined,
    );

  private listenTo(listening: Promise<Unlisten>, failed: (error: unknown) => void): void {
    listening.then(
      (unlisten) => (this.disposed ? unlisten() : this.cleanups.push(unlisten)),
      (error) => failed(error),
    );
  }

  /** Ends listeners and timers; answers that arrive later are dropped. */
  dispose(): void {
    this.disposed = true;
    clearTimeout(this.messageTimer);
    clearInterval(this.circlesTimer);
    this.circlesTimer = undefined;
    this.nudgeSync(false);
    for (const cleanup of this.cleanups.splice(0)) cleanup();
  }

  private readLayout(): void {
    try {
      const stored = this.storage().getItem(layoutKey);
      this.set({ layout: stored === "list" ? "list" : "grid" });
    } catch (error) {
      this.set({
        layout: "grid",
        preferenceNotice: translate("Using the usual view because your display preferences could not be read: {reason}", {
          reason: errorText(error),
        }),
      });
    }
  }

  // ---- Reload, queue, optimistic changes, actions ----

  /** Asks for the three lists together and replaces them at once; rejects with the failure. */
  async reload(): Promise<void> {
    const [books, marks, collections] = await Promise.all([
      this.api.listBooks(),
      this.api.seriesMarks(),
      this.api.collections(),
    ]);
    this.set({ books, marks, collections, loadFailed: false });
  }

  /** A reload asked for by a sync event: after the running action, else behind queued work. */
  requestReload(): void {
    if (this.actionFlag) {
      this.reloadPending = true;
      return;
    }
    void this.queue.enqueue(() => this.reload().catch((error) => this.set({ error: errorText(error) })));
  }

  /** Appends work to the command queue; the promise carries the work's result or failure. */
  enqueue<T>(work: () => Promise<T>): Promise<T> {
    return this.queue.enqueue(work);
  }

  whenQueueEmpty(): Promise<void> {
    return this.queue.whenEmpty();
  }

  /**
   * Shows a change at once and queues its command; when the command fails, shows its text and
   * reloads at that point of the queue. Refused (false) while an action runs or before the
   * first load has ended.
   */
  optimistic(local: Patch, command: () => Promise<unknown>, onSuccess?: () => void): boolean {
    if (this.actionFlag || this.state.loading) return false;
    this.set((state) => ({ error: null, ...(typeof local === "function" ? local(state) : local) }));
    void this.queue.enqueue(async () => {
      try {
        await command();
      } catch (error) {
        const text = errorText(error);
        this.set({ error: text });
        try {
          await this.reload();
        } catch (reloadError) {
          this.set({ error: text + "\n" + errorText(reloadError) });
        }
        return;
      }
      onSuccess?.();
    });
    return true;
  }

  /** Runs a job alone once the queue has run out; false when refused. */
  async runAction(job: () => Promise<void>): Promise<boolean> {
    if (this.actionFlag || this.state.loading) return false;
    this.actionFlag = true;
    this.set({ actionRunning: true, error: null, message: null, undo: null, ejectOffer: null, warnings: [] });
    try {
      await this.queue.whenEmpty();
      await job();
    } catch (error) {
      this.set({ error: errorText(error) });
    } finally {
      this.actionFlag = false;
      this.set({ actionRunning: false });
      if (this.reloadPending) {
        this.reloadPending = false;
        this.requestReload();
      }
    }
    return true;
  }

  // ---- Toasts ----

  private rearmMessageTimer(before: FrameState): void {
    const s = this.state;
    if (
      before.message === s.message &&
      before.actionRunning === s.actionRunning &&
      before.warnings === s.warnings &&
      before.undo === s.undo &&
      before.ejectOffer === s.ejectOffer
    ) {
      return;
    }
    clearTimeout(this.messageTimer);
    this.messageTimer = undefined;
    if (s.message === null || s.actionRunning || s.warnings.length > 0 || s.ejectOffer !== null) return;
    const seconds = s.undo ? undoMessageSeconds : messageSeconds;
    this.messageTimer = setTimeout(() => this.set({ message: null, undo: null }), seconds * 1000);
  }

  dismissError = () => this.set({ error: null });
  dismissNotice = () => this.set({ preferenceNotice: null });
  dismissMessage = () => this.set({ message: null, undo: null, ejectOffer: null, warnings: [] });
  showError = (error: unknown) => this.set({ error: errorText(error) });

  // ---- Views, search, sort, layout ----

  chooseView = (view: View): void => {
    this.set((state) => ({
      view,
      settingsShown: false,
      openBook: null,
      search: "",
      selection: new Set(),
      sort: view.kind === "series" ? "series" : state.sort,
      scrollToTop: state.scrollToTop + 1,
    }));
  };

  openSettings = () => this.set({ openBook: null, selection: new Set(), settingsShown: true });
  closeSettings = () => this.set({ settingsShown: false });
  setSearch = (search: string) => this.set({ search });

  setSort = (sort: string): void => {
    if ((sortKeys as readonly string[]).includes(sort)) this.set({ sort: sort as SortKey });
  };

  setLayout = (layout: Layout): void => {
    try {
      this.storage().setItem(layoutKey, layout);
      this.set({ layout, preferenceNotice: null });
    } catch (error) {
      this.set({
        layout,
        preferenceNotice: translate("The layout changed, but could not be remembered: {reason}", { reason: errorText(error) }),
      });
    }
  };

  setDragging = (dragging: boolean) => this.set({ dragging });

  // ---- Selection and opening books ----

  /** A click on a card's open button: selects with Ctrl/Meta, Shift or a selection, else opens. */
  clickCard = (book: Book, modifiers: { toggle: boolean; range: boolean }): void => {
    const { selection, anchor } = this.state;
    if (clickSelects({ ids: selection, anchor }, modifiers.toggle, modifiers.range)) {
      this.checkCard(book, modifiers.range);
      return;
    }
    this.openBook(book, null);
  };

  /** A card's check button: a selecting click. */
  checkCard = (book: Book, range: boolean): void => {
    const next = selectingClick({ ids: this.state.selection, anchor: this.state.anchor }, book.id, range, this.shownBooks());
    this.set({ selection: next.ids, anchor: next.anchor, openBook: null });
  };

  /** Opens a book's details, stepping through the shown books. */
  openBook = (book: Book, from: Element | null): void => {
    this.set({ anchor: book.id, openFrom: from, detailsRow: this.shownBooks().map((b) => b.id), openBook: book.id });
  };

  closeDetails = () => this.set({ openBook: null, openFrom: null });
  /** Steps the details view to another book; a book outside the row makes `row` the new row. */
  stepDetails = (book: Book, row: number[]): void =>
    this.set((state) => ({ anchor: book.id, openBook: book.id, detailsRow: state.detailsRow.includes(book.id) ? state.detailsRow : row }));

  pick = (): void => {
    const book = pickOne(this.shownBooks(), this.state.openBook);
    if (!book) return;
    this.set({ selection: new Set() });
    this.openBook(book, null);
  };

  selectAll = (): void => {
    const selection = new Set(this.state.selection);
    for (const book of this.shownBooks()) selection.add(book.id);
    this.set({ selection, openBook: null });
  };

  clearSelection = () => this.set({ selection: new Set() });

  /** Moves the open series field of the list layout by `step` shown books. */
  moveSeriesField = (book: Book, step: number): void => {
    const shown = this.shownBooks();
    const next = shown[shown.findIndex((b) => b.id === book.id) + step];
    this.set({ seriesField: next ? { id: next.id, field: "position" } : null });
  };

  editSeriesField = (book: Book, field: "series" | "position" | null) =>
    this.set({ seriesField: field ? { id: book.id, field } : null });

  // ---- Dialogs ----

  openBulkDialog = (dialog: "tags" | "remove") => this.set({ bulkDialog: dialog });
  closeBulkDialog = () => this.set({ bulkDialog: null });
  openCollectionEditor = (collection: FrameState["collections"][number] | null, initial: number[] = []) =>
    this.set({ collectionDialog: { collection, initial } });
  closeCollectionEditor = () => this.set({ collectionDialog: null });
  openAccountDialog = (purpose: "create" | "log-in") => this.set({ accountDialog: purpose });
  closeAccountDialog = () => this.set({ accountDialog: null });

  // ---- The page-wide account and server ----

  setAccount = (account: Account | null) => this.set({ account });
  setServer = (server: ServerInfo) => this.set({ server });
  openEditDialog = (id: number) => this.set({ editedBook: id, selection: new Set() });
  closeEditDialog = () => this.set({ editedBook: null });
  openReader = (id: number) => this.set({ readerBook: id });
  /** Puts the native side's answered books in place of the list's copies. */
  putBooks = (...answered: Book[]): void =>
    this.set((state) => ({ books: state.books.map((b) => answered.find((a) => a.id === b.id) ?? b) }));
  /** The delivery flows' part of the state: the reader kind, their dialogs, the eject offer. */
  setDelivery = (patch: Partial<Pick<FrameState, "readerKind" | "readerSetup" | "driveWait" | "emailConfirm" | "ejectOffer">>) =>
    this.set(patch);
  /** An action's own report: its message and its warnings. */
  report = (message: string | null, warnings: string[] = []): void => this.set({ message, warnings });
  closeReader = () => this.set({ readerBook: null });
  openBorrowedReader = (loan: string, book: Book) => this.set({ borrowed: { loan, book } });
  forgetBorrowed = () => this.set({ borrowed: null });

  // ---- Flows of one book ----

  private replaceBook(id: number, change: (book: Book) => Book): Patch {
    return (state) => ({ books: state.books.map((book) => (book.id === id ? change(book) : book)) });
  }

  star = (book: Book): boolean => {
    const starred = !book.starred;
    return this.optimistic(this.replaceBook(book.id, (b) => ({ ...b, starred })), () => this.api.setStarred(book.id, starred));
  };

  setStatus = (book: Book, status: BookStatus): boolean =>
    this.optimistic(this.replaceBook(book.id, (b) => ({ ...b, status })), () => this.api.setStatus(book.id, status));

  setRating = (book: Book, rating: number | null): boolean =>
    this.optimistic(this.replaceBook(book.id, (b) => ({ ...b, rating })), () => this.api.setRating(book.id, rating));

  /** The reader reported a place: queued even while an action runs; no reload on failure. */
  savePlace = (id: number, position: ReadingPosition): void => {
    const book = this.state.books.find((b) => b.id === id);
    if (!book) return;
    this.set(this.replaceBook(id, (b) => ({ ...b, position })));
    void this.queue.enqueue(async () => {
      try {
        await this.api.setPosition(id, position);
      } catch (error) {
        this.set({
          error: translate('Your place in "{title}" was not saved: {reason}', {
            title: book.metadata.title,
            reason: translateError(error),
          }),
        });
      }
    });
    if (book.status === "none" || book.status === "want_to_read") this.setStatus(book, "reading");
  };

  /** Sets a book's series from the typed texts; false when the position cannot be read. */
  setSeries = (book: Book, seriesText: string, positionText: string): boolean => {
    const position = parseSeriesPosition(positionText);
    if (!position.ok) {
      this.set({ error: position.error });
      return false;
    }
    let name: string | null = seriesText.trim();
    const known = this.state.books.find((b) => b.id !== book.id && b.metadata.series != null && sameName(b.metadata.series, name!));
    if (known) name = known.metadata.series;
    const index = name === "" ? null : position.value;
    if (name === "") name = null;
    this.set({ seriesField: null });
    return this.optimistic(
      this.replaceBook(book.id, (b) => ({ ...b, metadata: { ...b.metadata, series: name, series_index: index } })),
      () => this.api.setSeries(book.id, name, index),
    );
  };

  // ---- Series marks ----

  private markSeries(mark: SeriesMark): boolean {
    return this.optimistic(
      (state) => ({ marks: [...state.marks.filter((m) => !sameName(m.name, mark.name)), mark] }),
      () => this.api.markSeries(mark.name, mark.starred, mark.status),
    );
  }

  starSeries = (name: string): boolean => {
    const mark = this.seriesMark(name);
    return this.markSeries({ ...mark, starred: !mark.starred });
  };

  planSeries = (name: string, status: BookStatus): boolean => this.markSeries({ ...this.seriesMark(name), status });

  // ---- Flows of several books ----

  /** A bulk edit of the selected books, shown at once; the notice becomes the message on success. */
  bulkEdit = (edit: BulkEdit, notice?: string): boolean => {
    const ids = this.selectedBooks().map((book) => book.id);
    const chosen = new Set(ids);
    return this.optimistic(
      (state) => ({
        books: state.books.map((book) => (chosen.has(book.id) ? applyBulkEdit(book, edit) : book)),
        collections: applyBulkEditToCollections(state.collections, ids, edit),
      }),
      () => this.api.editBooks(ids, edit),
      notice === undefined ? undefined : () => this.set({ message: notice }),
    );
  };

  /** The tags dialog's save: sent once the queue has run out, applied after success. */
  saveTags = async (edit: BulkEdit): Promise<void> => {
    const ids = this.selectedBooks().map((book) => book.id);
    await this.queue.enqueue(() => this.api.editBooks(ids, edit));
    const chosen = new Set(ids);
    this.set((state) => ({
      books: state.books.map((book) => (chosen.has(book.id) ? applyBulkEdit(book, edit) : book)),
      message: translatePlural("Updated tags on {n} book.|Updated tags on {n} books.", ids.length),
    }));
  };

  /** Removes books once the queue has run out; failures go back to the dialog. */
  private async remove(ids: number[], message: string): Promise<void> {
    await this.queue.enqueue(() => this.api.removeBooks(ids));
    const gone = new Set(ids);
    this.set((state) => ({
      undo: state.books.filter((book) => gone.has(book.id)).map((book) => book.uuid),
      books: state.books.filter((book) => !gone.has(book.id)),
      collections: state.collections.map((c) => ({ ...c, book_ids: c.book_ids.filter((id) => !gone.has(id)) })),
      openBook: null,
      selection: new Set(),
      error: null,
      message,
    }));
  }

  removeSelected = (): Promise<void> => {
    const ids = this.selectedBooks().map((book) => book.id);
    return this.remove(
      ids,
      translatePlural(
        "Removed {n} book from the library. No files were deleted.|Removed {n} books from the library. No files were deleted.",
        ids.length,
      ),
    );
  };

  /** The removal from the edit details dialog. */
  removeBook = (book: Book): Promise<void> =>
    this.remove([book.id], translate('Removed "{title}" from the library. No files were deleted.', { title: book.metadata.title }));

  /** Brings removed books back: Undo and the settings' Restore. */
  restore = (uuids: string[]): Promise<boolean> =>
    this.runAction(async () => {
      await this.api.restoreBooks(uuids);
      await this.reload();
      this.set({ message: translatePlural("{n} book is back.|{n} books are back.", uuids.length) });
    });

  undoRemoval = (): void => {
    const uuids = this.state.undo;
    if (uuids && !this.actionFlag) void this.restore(uuids);
  };

  tryAgain = (): Promise<boolean> => this.runAction(() => this.reload());

  // ---- Collections ----

  saveCollection = async (details: CollectionDetails): Promise<void> => {
    const id = this.state.collectionDialog?.collection?.id ?? null;
    const saved = await this.queue.enqueue(() => this.api.saveCollection(id, details));
    this.set((state) => {
      const at = state.collections.findIndex((c) => c.id === saved.id);
      const collections = at < 0 ? [...state.collections, saved] : state.collections.map((c, i) => (i === at ? saved : c));
      return { collections };
    });
    this.chooseView({ kind: "collection", id: saved.id });
  };

  deleteCollection = async (): Promise<void> => {
    const collection = this.state.collectionDialog?.collection;
    if (!collection) throw "No collection selected";
    await this.queue.enqueue(() => this.api.deleteCollection(collection.id));
    this.set((state) => ({ collections: state.collections.filter((c) => c.id !== collection.id) }));
    this.chooseView({ kind: "all" });
  };

  // ---- Adding books ----

  private async importPaths(paths: string[]): Promise<void> {
    const outcome = await importFiles(paths, this.api.importBook, (message) => this.set({ message }));
    this.set({ message: outcome.summary, warnings: outcome.warnings, error: outcome.failures.length ? outcome.failures.join("\n") : null });
    await this.reload();
  }

  /** "Add books": the native dialog, then one import per chosen file. */
  addBooks = (): Promise<boolean> =>
    this.runAction(async () => {
      const chosen = await this.api.openDialog({ multiple: true, filters: [{ name: "Ebooks", extensions: [...IMPORTABLE_EXTENSIONS] }] });
      if (chosen === null || chosen === undefined) return;
      const paths = Array.isArray(chosen) ? chosen : [chosen];
      if (paths.length > 0) await this.importPaths(paths);
    });

  /** Files dropped on the window: ignored while a dialog is open or an action runs. */
  dropFiles = (paths: string[]): void => {
    this.set({ dragging: false });
    if (dialogOpen(this.state)) return;
    void this.runAction(async () => {
      const { books, others } = splitDropped(paths);
      if (books.length > 0) await this.importPaths(books);
      if (others > 0) this.set((state) => ({ warnings: [...state.warnings, droppedWarning(others)] }));
    });
  };

  /** Imports a calibre library folder chosen in the folder dialog, with its progress. */
  importCalibre = (): Promise<boolean> =>
    this.runAction(async () => {
      const folder = await this.api.openDialog({ directory: true, title: translate("Select your Calibre library folder") });
      const path = Array.isArray(folder) ? folder[0] : folder;
      if (!path) return;
      this.set({ message: translate("Reading your Calibre library...") });
      const unlisten = await this.api.onCalibreProgress(({ done, total }) =>
        this.set({ message: translate("Importing from Calibre: {done} of {total} books...", { done, total }) }),
      );
      let report: CalibreReport;
      try {
        report = (await this.api.importCalibre(path)) as CalibreReport;
      } finally {
        unlisten();
      }
      this.set({
        message: translate(
          "Calibre: {seen} books found, {created} added to your library, {files} files processed, {missing} books without files.",
          { seen: report.books_seen, created: report.books_created, files: report.files_imported, missing: report.skipped_missing },
        ),
        warnings: report.warnings ?? [],
        error: report.errors?.length ? report.errors.join("\n") : null,
      });
      await this.reload();
    });

  installUpdate = (): Promise<boolean> =>
    this.runAction(async () => {
      this.set({ message: translate("Updating Lekta. It will start again by itself...") });
      try {
        await this.api.installUpdate();
      } catch (error) {
        this.set({ message: null });
        throw error;
      }
    });

  isBusy(): boolean {
    return busy(this.state);
  }
}
