import type { BookStatus } from "./types";

/** The reading statuses in the order every list, menu and choice shows them. */
export const statusOrder: readonly BookStatus[] = ["none", "want_to_read", "reading", "finished"];

/** English labels of the statuses; shown through `translate`. */
export const statusLabels: Readonly<Record<BookStatus, string>> = {
  none: "Unread",
  want_to_read: "Want to read",
  reading: "Reading",
  finished: "Finished",
};
