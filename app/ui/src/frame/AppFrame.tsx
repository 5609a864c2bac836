// The one application component: lays out the sidebar, the shelf with its toolbar, hero and
// cards, the toasts, the drop target and the dialogs over the frame's state (FrameStore).
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { AccountDialog } from "../account/AccountDialog";
import { CircleShelf } from "../circles/CircleShelf";
import { lendingFlows } from "../circles/lendingFlows";
import { lentMap, untilDate } from "../circles/shelfFacts";
import { memberName } from "../circles/circleFacts";
import { defaultServerInfo, statusLabels, statusOrder, type Book, type BookStatus } from "../api";
import { translate } from "../i18n";
import type { CardActions } from "../library/BookCard";
import { BulkBar } from "../library/BulkBar";
import { CollectionEditor } from "../library/CollectionEditor";
import { EmptyState } from "../library/EmptyState";
import { Icon } from "../library/Icon";
import { LibraryHero } from "../library/LibraryHero";
import { RemoveDialog } from "../library/RemoveDialog";
import { ShelfCards } from "../library/ShelfCards";
import { Sidebar } from "../library/Sidebar";
import { TagsDialog } from "../library/TagsDialog";
import { Toolbar } from "../library/Toolbar";
import { clothOf, type View } from "../library/views";
import { useFacetBooks } from "./facetBooks";
import { busy as isBusy, dialogOpen, type FrameState } from "./frameState";
import { FrameStore } from "./frameStore";
import { decideKey, focusKind, type KeyCommand } from "./keyboard";
import { SettingsPage } from "../settings/SettingsPage";
import { EditedBook } from "../details/EditedBook";
import { OpenBookDetails } from "../details/OpenBookDetails";
import { detailsFlows } from "../details/detailsFlows";
import { backupFlows } from "../backup/backupFlows";
import { Reader } from "../reader/view";
import { keepHeroUnderToolbar } from "./stickyHero";
import { Toasts } from "./Toasts";
import { DeliveryDialogsShown } from "../delivery/DeliveryDialogsShown";
import { sendLabels } from "../delivery/readers";
import { sendFlows } from "../delivery/sendFlows";

export const scrolledBeyond = 70;

export interface AppFrameProps {
  onLanguage?: (code: string) => void;
  startInSettings?: boolean;
  /** A frame made elsewhere (tests); by default the frame makes its own over the native side. */
  store?: FrameStore;
}

function viewTitle(state: FrameState): string {
  const view = state.view;
  switch (view.kind) {
    case "collection":
      return state.collections.find((c) => c.id === view.id)?.name ?? translate("Collection not found");
    case "circle":
      return state.circles.find((c) => c.id === view.id)?.name ?? "";
    case "all":
      return translate(state.circles.length ? "My books" : "All books");
    case "starred":
      return translate("Starred");
    case "status":
      return translate(statusLabels[view.status]);
    default:
      return view.name;
  }
}

const noBooks: Book[] = [];

function bookOf(books: readonly Book[], id: number | null): Book | null {
  return id === null ? null : (books.find((b) => b.id === id) ?? null);
}

export function AppFrame({ startInSettings = false, store: given, onLanguage }: AppFrameProps) {
  const [store] = useState(() => given ?? new FrameStore(undefined, startInSettings));
  const backup = useMemo(() => backupFlows(store), [store]);
  const delivery = useMemo(() => sendFlows(store), [store]);
  const lending = useMemo(() => lendingFlows(store), [store]);
  const state = useSyncExternalStore(store.subscribe, store.getState);
  const shelf = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const [scrolled, setScrolled] = useState(false);

  useEffect(() => {
    // The frame is in the document: for measuring the start.
    if (!performance.getEntriesByName("lekta:frame-rendered").length) performance.mark("lekta:frame-rendered");
    store.start();
    return () => store.dispose();
  }, [store]);

  const busy = isBusy(state);
  const shown = store.shownBooks();
  const facets = store.facets(useFacetBooks(state.books));
  // What walks the whole library is worked out once per change of its inputs, and not at all
  // while nothing is selected or open.
  const selected = useMemo(() => (state.selection.size === 0 ? noBooks : store.selectedBooks()), [store, state.books, state.selection]);
  const hiddenSelected = useMemo(() => {
    if (selected.length === 0) return 0;
    let shownSelected = 0;
    for (const book of shown) if (state.selection.has(book.id)) shownSelected += 1;
    return selected.length - shownSelected;
  }, [selected, shown, state.selection]);
  const title = viewTitle(state);
  const openBook = bookOf(state.books, state.openBook);
  const readerBook = bookOf(state.books, state.readerBook);
  const editedBook = bookOf(state.books, state.editedBook);
  const shownCircle = state.view.kind === "circle" ? (state.circles.find((c) => c.id === (state.view as { id: string }).id) ?? null) : null;
  const asking = useMemo(() => {
    const counts = new Map<string, number>();
    for (const request of state.loans?.requests ?? []) counts.set(request.circle?.id, (counts.get(request.circle?.id) ?? 0) + 1);
    return counts;
  }, [state.loans]);
  const lentLabels = useMemo(() => {
    const labels = new Map<string, string>();
    for (const [uuid, entry] of lentMap(state.loans)) {
      labels.set(uuid, translate("With {name} until {date}", { name: memberName(entry.borrower.email), date: untilDate(entry.until) }));
    }
    return labels;
  }, [state.loans]);
  const shownCollection = state.view.kind === "collection" ? (state.collections.find((c) => c.id === (state.view as { id: number }).id) ?? null) : null;

  // Cards get one actions object for the frame's whole life.
  const actions = useMemo<CardActions>(
    () => ({
      open: store.clickCard,
      check: store.checkCard,
      star: (book) => void store.star(book),
      status: (book, status) => void store.setStatus(book, status),
      edit: (book) => store.openEditDialog(book.id),
      editSeries: store.editSeriesField,
      saveSeries: (book, series, position) => void store.setSeries(book, series, position),
      moveSeries: store.moveSeriesField,
    }),
    [store],
  );

  // The keyboard map.
  useEffect(() => {
    const run: Record<KeyCommand, () => void> = {
      openSettings: store.openSettings,
      closeSettings: store.closeSettings,
      focusSearch: () => {
        searchField.current?.focus();
        searchField.current?.select();
      },
      addBooks: () => void store.addBooks(),
      editBook: () => {
        const id = store.getState().openBook;
        if (id !== null) store.openEditDialog(id);
      },
      selectAll: store.selectAll,
      clearSearch: () => store.setSearch(""),
      clearSelection: store.clearSelection,
    };
    const onKey = (event: KeyboardEvent) => {
      const s = store.getState();
      const decision = decideKey(event, {
        dialogOpen: dialogOpen(s),
        readerOpen: s.readerBook !== null || s.borrowed !== null,
        settingsShown: s.settingsShown,
        detailsOpen: s.openBook !== null,
        busy: isBusy(s),
        focus: focusKind(document.activeElement, searchField.current),
        searchText: s.search,
        selecting: s.selection.size > 0,
      });
      if (decision.preventDefault) event.preventDefault();
      if (decision.command) run[decision.command]();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);

  useEffect(() => {
    shelf.current?.scrollTo?.({ top: 0 });
    setScrolled(false);
  }, [state.scrollToTop]);

  // A shorter shelf (a search, another layout) moves it up without a scroll event: the title
  // and the header follow where the shelf is after every change.
  useLayoutEffect(() => {
    const element = shelf.current;
    if (!element) return;
    keepHeroUnderToolbar(element);
    // Set only when it changes: setting the same value here would still draw the frame again.
    const beyond = element.scrollTop > scrolledBeyond;
    if (beyond !== scrolled) setScrolled(beyond);
  });

  const heroActions =
    shownCollection !== null ? (
      <button
        type="button"
        className="round"
        aria-label={translate("Edit collection")}
        title={translate("Edit collection")}
        disabled={busy}
        onClick={() => store.openCollectionEditor(shownCollection)}
      >
        <Icon name="edit" />
      </button>
    ) : state.view.kind === "series" ? (
      <SeriesControls store={store} name={state.view.name} busy={busy} marks={state.marks} />
    ) : null;

  // When the details view closes, focus goes back to the open button of the card it showed last,
  // once the view is gone and the shelf no longer inert (whether or not the view animated).
  const lastShown = useRef<number | null>(null);
  useEffect(() => {
    if (state.openBook !== null) {
      lastShown.current = state.openBook;
      return;
    }
    const id = lastShown.current;
    lastShown.current = null;
    if (id === null) return;
    shelf.current?.querySelector<HTMLElement>(`article[data-book="${id}"] .card-open`)?.focus();
  }, [state.openBook]);

  const inert = openBook !== null || readerBook !== null || state.borrowed !== null;
  const send = sendLabels(state.readerKind);

  return (
    <div className={"app" + (openBook ? " book-open" : "")} data-cloth={state.settingsShown ? "teal" : clothOf(state.view)}>
      <div className="frame-body" inert={inert} style={{ display: "contents" }}>
        <Sidebar
          books={state.books}
          facets={facets}
          marks={state.marks}
          collections={state.collections}
          disabled={busy}
          active={state.settingsShown ? null : state.view}
          onSelect={(view: View) => store.chooseView(view)}
          onCreateCollection={() => store.openCollectionEditor(null)}
          onSettings={store.openSettings}
          account={state.account}
          server={state.server}
          onAccountDialog={store.openAccountDialog}
          update={state.update}
          onUpdate={() => void store.installUpdate()}
          circles={state.circles}
          asking={asking}
        />
        <main className="main">
          {state.settingsShown ? (
            <SettingsPage
              account={state.account}
              onAccount={store.setAccount}
              server={state.server}
              onServer={store.setServer}
              sync={state.sync}
              books={state.books}
              busy={busy}
              update={state.update}
              sources={state.metadataSources}
              onClose={store.closeSettings}
              onLanguage={(code) => onLanguage?.(code)}
              onUpdate={() => void store.installUpdate()}
              onImportCalibre={() => void store.importCalibre()}
              onBackUp={() => void backup.runBackup()}
              onRestoreLibrary={() => void backup.runRestore()}
              onRestore={store.restore}
              onError={store.showError}
              onSaveKindle={delivery.saveSettings}
            />
          ) : shownCircle ? (
            <CircleShelf
              key={shownCircle.id}
              circle={shownCircle}
              library={state.books}
              synced={!["off", "unavailable", "other_account"].includes(state.sync.state)}
              loans={state.loans}
              refresh={store.refreshCircles}
              readBorrowedBook={lending.readBorrowedBook}
              readOwnBook={lending.readOwnBook}
              showError={store.showError}
            />
          ) : (
            <>
              <Toolbar
                title={title}
                scrolled={scrolled}
                search={state.search}
                onSearch={store.setSearch}
                searchRef={searchField}
                sort={state.sort}
                onSort={store.setSort}
                layout={state.layout}
                onLayout={store.setLayout}
                busy={busy}
                onAddBooks={() => void store.addBooks()}
              />
              <div
                className="shelf"
                ref={shelf}
                aria-label={translate("Books")}
                aria-busy={busy}
                role="region"
                onScroll={(event) => {
                  keepHeroUnderToolbar(event.currentTarget);
                  setScrolled(event.currentTarget.scrollTop > scrolledBeyond);
                }}
              >
                <LibraryHero
                  key={title}
                  title={title}
                  books={state.loading ? null : shown}
                  compact={state.search !== "" || (!state.loading && shown.length === 0)}
                  busy={busy}
                  onOpen={(book, cover) => {
                    store.clearSelection();
                    store.openBook(book, cover);
                  }}
                  onPick={store.pick}
                  actions={heroActions}
                />
                {state.loading ? (
                  <p role="status" className="loading">
                    {translate("Loading books...")}
                  </p>
                ) : (
                  <ShelfCards
                    books={shown}
                    list={state.layout === "list"}
                    shelf={shelf}
                    selection={state.selection}
                    openBook={state.openBook}
                    seriesField={state.seriesField}
                    busy={busy}
                    actions={actions}
                    lent={lentLabels}
                  />
                )}
                {!state.loading && shown.length === 0 && (
                  <EmptyState
                    loadFailed={state.loadFailed}
                    search={state.search}
                    inCollection={shownCollection !== null}
                    libraryEmpty={state.books.length === 0}
                    busy={busy}
                    onTryAgain={() => void store.tryAgain()}
                    onClearSearch={() => store.setSearch("")}
                    onChooseBooks={() => shownCollection && store.openCollectionEditor(shownCollection)}
                    onShowAll={() => store.chooseView({ kind: "all" })}
                    onAddBooks={() => void store.addBooks()}
                    onRestoreBackup={() => void backup.runRestore()}
                  />
                )}
              </div>
            </>
          )}
        </main>
      </div>
      {openBook && (
        <OpenBookDetails
          store={store}
          state={state}
          book={openBook}
          busy={busy}
          tagNames={facets.tags.map(([name]) => name)}
          sendLabel={send.long}
          onSend={() => void delivery.send([openBook])}
          onRead={lending.readOwnBook}
          covered={dialogOpen(state) || readerBook !== null}
          hidden={readerBook !== null}
        />
      )}
      {readerBook && (
        <Reader
          key={readerBook.id}
          book={readerBook}
          covered={state.editedBook !== null}
          onClose={store.closeReader}
          onPosition={(position) => store.savePlace(readerBook.id, position)}
          onFinished={() => {
            if (readerBook.id >= 0) store.setStatus(readerBook, "finished");
          }}
          onError={store.showError}
        />
      )}
      {state.borrowed && (
        <Reader
          key={state.borrowed.book.id}
          book={state.borrowed.book}
          covered={false}
          onClose={lending.closeBorrowedReader}
          onPosition={lending.saveBorrowedPlace}
          onFinished={() => undefined}
          onError={store.showError}
        />
      )}
      <datalist id="series-names">
        {facets.series.map(([name]) => (
          <option key={name} value={name} />
        ))}
      </datalist>
      <Toasts
        state={state}
        onDismissNotice={store.dismissNotice}
        onDismissError={store.dismissError}
        onDismissMessage={store.dismissMessage}
        onUndo={store.undoRemoval}
        onEject={() => void delivery.eject()}
        bulkBar={
          state.selection.size > 0 && (
            <BulkBar
              books={selected}
              hidden={hiddenSelected}
              collections={state.collections}
              shownCollection={shownCollection}
              circles={state.server?.lending === true ? state.circles : []}
              busy={busy}
              sendLabel={send.long}
              sendShortLabel={send.short}
              onSend={() => void delivery.send(selected)}
              onEdit={(edit, message) => void store.bulkEdit(edit, message)}
              onNewCollection={() => store.openCollectionEditor(null, selected.map((b) => b.id))}
              onTags={() => store.openBulkDialog("tags")}
              onSaveCopies={() => void detailsFlows(store).saveCopiesTo(selected)}
              onRemove={() => store.openBulkDialog("remove")}
              onShare={lending.shareSelected}
              onClear={store.clearSelection}
            />
          )
        }
      />
      {state.dragging && !dialogOpen(state) && (
        <div className="drop-target" role="status">
          <p>{translate(busy ? "Wait for the current import to finish" : "Drop to add to your library")}</p>
        </div>
      )}
      {editedBook && <EditedBook store={store} book={editedBook} facets={facets} sources={state.metadataSources} />}
      {state.bulkDialog === "tags" && (
        <TagsDialog books={selected} tagNames={facets.tags.map(([name]) => name)} onClose={store.closeBulkDialog} onSave={store.saveTags} />
      )}
      {state.bulkDialog === "remove" && (
        <RemoveDialog books={selected} hidden={hiddenSelected} onClose={store.closeBulkDialog} onRemove={store.removeSelected} />
      )}
      {state.accountDialog && (
        <AccountDialog
          purpose={state.accountDialog}
          account={state.account ?? null}
          onAccount={store.setAccount}
          onClose={store.closeAccountDialog}
        />
      )}
      <DeliveryDialogsShown store={store} state={state} flows={delivery} server={state.server ?? defaultServerInfo} />
      {state.collectionDialog && (
        <CollectionEditor
          collection={state.collectionDialog.collection}
          initial={state.collectionDialog.initial}
          books={state.books}
          onClose={store.closeCollectionEditor}
          onSave={store.saveCollection}
          onDelete={store.deleteCollection}
        />
      )}
    </div>
  );
}

function SeriesControls({ store, name, busy, marks }: { store: FrameStore; name: string; busy: boolean; marks: FrameState["marks"] }) {
  void marks; // the mark is read from the store; `marks` makes a change of it redraw
  const mark = store.seriesMark(name);
  return (
    <>
      <button
        type="button"
        className={"round" + (mark.starred ? " on" : "")}
        aria-label={translate("Star series")}
        title={translate("Star series")}
        aria-pressed={mark.starred}
        disabled={busy}
        onClick={() => void store.starSeries(name)}
      >
        <Icon name="star" filled={mark.starred} />
      </button>
      <select
        aria-label={translate("Series reading plan")}
        title={translate("Your plan for the whole series")}
        value={mark.status}
        disabled={busy}
        onChange={(event) => {
          const status = event.target.value as BookStatus;
          if (statusOrder.includes(status)) void store.planSeries(name, status);
        }}
      >
        <option value="none">{translate("No plan")}</option>
        {statusOrder.slice(1).map((status) => (
          <option key={status} value={status}>
            {translate(statusLabels[status])}
          </option>
        ))}
      </select>
    </>
  );
}

