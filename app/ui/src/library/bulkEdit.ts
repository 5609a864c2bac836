// How the page applies a bulk edit to its own copy of the library before (or after) the native
// side has run it, so the shelf shows the change at once.
import type { Book, BulkEdit, Collection } from "../api";

/** The book with the edit's tags, star and status; nothing else changes. */
export function applyBulkEdit(book: Book, edit: BulkEdit): Book {
  const removed = new Set((edit.remove_tags ?? []).map((tag) => tag.toLowerCase()));
  const tags = book.metadata.tags.filter((tag) => !removed.has(tag.toLowerCase()));
  const present = new Set(tags.map((tag) => tag.toLowerCase()));
  for (const tag of edit.add_tags ?? []) {
    if (present.has(tag.toLowerCase())) continue;
    present.add(tag.toLowerCase());
    tags.push(tag);
  }
  return {
    ...book,
    metadata: { ...book.metadata, tags },
    starred: edit.starred ?? book.starred,
    status: edit.status ?? book.status,
  };
}

/** The collections after the edit's add and take-out of the edited book ids. */
export function applyBulkEditToCollections(collections: readonly Collection[], ids: readonly number[], edit: BulkEdit): Collection[] {
  return collections.map((collection) => {
    let bookIds = collection.book_ids;
    if (collection.id === edit.add_to_collection) {
      const have = new Set(bookIds);
      bookIds = [...bookIds, ...ids.filter((id) => !have.has(id) && (have.add(id), true))];
    }
    if (collection.id === edit.remove_from_collection) {
      const gone = new Set(ids);
      bookIds = bookIds.filter((id) => !gone.has(id));
    }
    return bookIds === collection.book_ids ? collection : { ...collection, book_ids: bookIds };
  });
}
