// The state the application frame holds, with its value at start.
import type { Account, Book, ReaderKind, Collection, MetadataSourcesStatus, SeriesMark, ServerInfo, SyncStatus, UpdateInfo } from "../api";
import type { Circle } from "../circles/circleFacts";
import type { LoansAnswer } from "../circles/shelfFacts";
import type { SortKey, View } from "../library/views";
import type { DeliveryDialogs } from "../delivery/deliveryDialogs";

export type Layout = "grid" | "list";

export interface SeriesField {
  id: number;
  field: "series" | "position";
}

export interface CollectionDialog {
  collection: Collection | null;
  initial: number[];
}

export interface FrameState extends DeliveryDialogs {
  books: Book[];
  marks: SeriesMark[];
  collections: Collection[];
  view: View;
  search: string;
  sort: SortKey;
  layout: Layout;
  preferenceNotice: string | null;
  openBook: number | null;
  detailsRow: number[];
  openFrom: Element | null;
  settingsShown: boolean;
  /** undefined: not yet known; null: nobody is signed in. */
  account: Account | null | undefined;
  server: ServerInfo | undefined;
  /** The account dialog the sidebar opened, by its purpose. */
  accountDialog: "create" | "log-in" | null;
  readerBook: number | null;
  /** A borrowed book open in the reader: its loan and the record made for it. */
  borrowed: { loan: string; book: Book } | null;
  circles: Circle[];
  /** The newest loans answer; only asked for when the server lends. */
  loans: LoansAnswer | null;
  selection: ReadonlySet<number>;
  anchor: number | null;
  seriesField: SeriesField | null;
  bulkDialog: "tags" | "remove" | null;
  collectionDialog: CollectionDialog | null;
  editedBook: number | null;
  /** The e-reader kind from the delivery settings, for the "Send to" labels. */
  readerKind: ReaderKind | null;
  dragging: boolean;
  loading: boolean;
  loadFailed: boolean;
  actionRunning: boolean;
  error: string | null;
  message: string | null;
  warnings: string[];
  undo: string[] | null;
  ejectOffer: string | null;
  update: UpdateInfo | null;
  sync: SyncStatus;
  metadataSources: MetadataSourcesStatus | null;
  /** Bumped whenever the shelf is to scroll back to its top. */
  scrollToTop: number;
}

export function initialState(startInSettings: boolean): FrameState {
  return {
    books: [],
    marks: [],
    collections: [],
    view: { kind: "all" },
    search: "",
    sort: "recent",
    layout: "grid",
    preferenceNotice: null,
    openBook: null,
    detailsRow: [],
    openFrom: null,
    settingsShown: startInSettings,
    account: undefined,
    server: undefined,
    accountDialog: null,
    readerBook: null,
    borrowed: null,
    circles: [],
    loans: null,
    selection: new Set(),
    anchor: null,
    seriesField: null,
    bulkDialog: null,
    collectionDialog: null,
    editedBook: null,
    readerKind: null,
    readerSetup: null,
    driveWait: null,
    emailConfirm: null,
    dragging: false,
    loading: true,
    loadFailed: false,
    actionRunning: false,
    error: null,
    message: null,
    warnings: [],
    undo: null,
    ejectOffer: null,
    update: null,
    sync: { state: "unavailable" },
    metadataSources: null,
    scrollToTop: 0,
  };
}

/** Whether one of the frame's dialogs is open. */
export function dialogOpen(state: FrameState): boolean {
  return (
    state.editedBook !== null ||
    state.collectionDialog !== null ||
    state.bulkDialog !== null ||
    state.accountDialog !== null ||
    state.readerSetup !== null ||
    state.driveWait !== null ||
    state.emailConfirm !== null
  );
}

export function busy(state: FrameState): boolean {
  return state.loading || state.actionRunning;
}
