// The edit details dialog as the frame shows it, saving and removing through the frame's flows.
import { useMemo } from "react";
import type { Book, MetadataSourcesStatus } from "../api";
import { EditDetailsDialog } from "../dialogs/EditDetailsDialog";
import type { FrameStore } from "../frame/frameStore";
import type { FacetCounts } from "../library/views";
import { MetadataLookupPanel } from "../lookup/MetadataLookupPanel";
import { detailsFlows } from "./detailsFlows";

export function EditedBook(props: { store: FrameStore; book: Book; facets: FacetCounts; sources: MetadataSourcesStatus | null }) {
  const { store, book, facets, sources } = props;
  const flows = useMemo(() => detailsFlows(store), [store]);
  const available = sources?.available === true;
  const lookup = useMemo(() => (available ? flows.lookupFor(book) : null), [available, flows, book.id]); // eslint-disable-line react-hooks/exhaustive-deps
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
      lookup={lookup}
      lookupUnavailable={available ? null : (sources?.message ?? null)}
      lookupPanel={(panel) => <MetadataLookupPanel {...panel} />}
    />
  );
}
