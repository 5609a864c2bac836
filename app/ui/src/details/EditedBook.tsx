// The edit details dialog as the frame shows it, saving and removing through the frame's flows.
import { useMemo } from "react";
import type { Book } from "../api";
import { EditDetailsDialog } from "../dialogs/EditDetailsDialog";
import type { FrameStore } from "../frame/frameStore";
import type { FacetCounts } from "../library/views";
import { detailsFlows } from "./detailsFlows";

export function EditedBook(props: { store: FrameStore; book: Book; facets: FacetCounts }) {
  const { store, book, facets } = props;
  const flows = useMemo(() => detailsFlows(store), [store]);
  const suggestions = useMemo(
    () => ({ authors: facets.authors.map(([name]) => name), tags: facets.tags.map(([name]) => name) }),
    [facets],
  );
  return (
    <EditDetailsDialog
      key={book.id}
      book={book}
      onClose={store.closeEditDialog}
      onSave={(details, cover) => flows.saveDetails(book, details, cover)}
      onRemove={() => store.removeBook(book)}
      suggestions={suggestions}
    />
  );
}
