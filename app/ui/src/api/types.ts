// The shapes the native commands answer and take, as the page reads them.

export type BookStatus = "none" | "want_to_read" | "reading" | "finished";
export type Format = "epub" | "pdf" | "mobi" | "azw3" | "cbz" | "cbr" | "txt" | "unknown";
export type Protection = "none" | "drm" | "unknown";

export interface Metadata {
  title: string;
  authors: string[];
  language: string | null;
  publisher: string | null;
  description: string | null;
  identifiers: string[];
  series: string | null;
  series_index: number | null;
  tags: string[];
  published: string | null;
}

/** A book's reading place: the chapter's path in the EPUB, where the page begins, and 0..1. */
export interface ReadingPosition {
  chapter: string;
  offset: number;
  progress: number | null;
}

export interface BookFile {
  id: number;
  format: Format;
  protection: Protection;
  path: string;
  size: number;
  sha256: string;
}

/** A file of the book that only the account holds. */
export interface RemoteFile {
  sha256: string;
  format: Format;
  protection: Protection;
  size: number;
  ready: boolean;
}

export interface Book {
  id: number;
  uuid: string;
  metadata: Metadata;
  /** SQLite's UTC "YYYY-MM-DD HH:MM:SS"; books are ordered by comparing these texts. */
  added_at: string;
  starred: boolean;
  status: BookStatus;
  rating: number | null;
  cover_path: string | null;
  position: ReadingPosition | null;
  files: BookFile[];
  elsewhere: RemoteFile[];
}

export interface Filter {
  query?: string | null;
  author?: string | null;
  series?: string | null;
  tag?: string | null;
  starred_only: boolean;
  status?: BookStatus | null;
}

export interface Facets {
  authors: [string, number][];
  series: [string, number][];
  tags: [string, number][];
}

export interface Collection {
  id: number;
  name: string;
  book_ids: number[];
}

export interface CollectionDetails {
  name: string;
  book_ids: number[];
}

export interface BulkEdit {
  starred?: boolean | null;
  status?: BookStatus | null;
  add_tags?: string[];
  remove_tags?: string[];
  add_to_collection?: number | null;
  remove_from_collection?: number | null;
}

export interface RemovedBook {
  uuid: string;
  title: string;
  authors: string[];
  /** Unix seconds. */
  removed_at: number;
}

export interface BookDetails {
  metadata: Metadata;
  starred: boolean;
  status: BookStatus;
  rating: number | null;
}

export interface SeriesMark {
  name: string;
  starred: boolean;
  status: BookStatus;
}

/** An EPUB registered as open: its file id, package document and every entry's size. */
export interface OpenedBook {
  file_id: number;
  opf_path: string;
  opf: string;
  sizes: Record<string, number>;
}

export interface CoverImage {
  source: string;
  format: string;
  width: number;
  height: number;
  data_base64: string;
}

/** What a metadata or cover lookup asks for. */
export interface LookupQuery {
  title: string | null;
  authors: string[];
  identifiers: Record<string, string>;
}

/** One match of a metadata lookup, with the query that fetches its own cover. */
export interface MetadataCandidate {
  source: string;
  metadata: Metadata;
  cover_query: LookupQuery;
}

export interface Progress {
  done: number;
  total: number;
}

/** What `back_up_library` answers: the books and bytes written, and what was left out. */
export interface BackupReport {
  books: number;
  bytes: number;
  problems: string[];
}

/** What `restore_library` answers: books added, books already here, and what failed. */
export interface RestoreReport {
  added: number;
  existing: number;
  problems: string[];
}

/** The sync state, tagged by `state`. */
export type SyncStatus =
  | { state: "unavailable" }
  | { state: "off" }
  | { state: "other_account" }
  | { state: "working"; file: number; of: number }
  | { state: "done"; at: number; note: string | null }
  | { state: "failed"; error: string };

export interface LibraryInfo {
  folder: string;
  version: string;
}

export interface UpdateInfo {
  version: string;
  by_itself: boolean;
}

export interface MetadataSourcesStatus {
  available: boolean;
  message: string | null;
}

/** An account server's description. */
export interface ServerInfo {
  url: string | null;
  name: string;
  billing: boolean;
  login: string[];
  registration: string;
  password_min: number;
  kindle: boolean;
  storage_gb: number;
  max_file_mb: number;
  circles?: boolean;
  family_size?: number;
  /** Read by the page although servers do not describe it. */
  lending?: boolean;
}

/** The paid year of an account: `until` in Unix seconds. */
export interface Plan {
  until: number;
  ends: boolean;
  late: boolean;
}

/** One device signed in to the account; `seen` in Unix seconds. */
export interface Device {
  id: string;
  name: string;
  seen: number;
  current: boolean;
}

/** The signed-in account as `account` and the sign-in commands answer it. */
export interface Account {
  email: string;
  plan: Plan | null;
  /** When the account's data is deleted after it ended, in Unix seconds. */
  deletes: number | null;
  customer: boolean;
  devices: Device[];
}
