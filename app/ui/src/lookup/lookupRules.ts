// The rules of the metadata lookup panel, apart from React: how each field reads as text, which
// fields are chosen in advance, which rows are the same, the patch that "Use selected" builds
// and the small line under each match.
import type { Metadata, MetadataCandidate } from "../api";

export type FieldKey = "title" | "authors" | "series" | "publisher" | "published" | "language" | "tags" | "description" | "identifiers";

/** The comparison rows, in the order they are shown, with their English labels. */
export const fieldRows: readonly { key: FieldKey; label: string }[] = [
  { key: "title", label: "Title" },
  { key: "authors", label: "Authors" },
  { key: "series", label: "Series" },
  { key: "publisher", label: "Publisher" },
  { key: "published", label: "Published" },
  { key: "language", label: "Language" },
  { key: "tags", label: "Tags" },
  { key: "description", label: "Description" },
  { key: "identifiers", label: "Identifiers" },
];

/** A field of the metadata as the comparison shows it. */
export function fieldText(metadata: Metadata, key: FieldKey): string {
  switch (key) {
    case "title":
      return metadata.title;
    case "authors":
      return metadata.authors.join(", ");
    case "series":
      if (metadata.series === null) return "";
      return metadata.series_index === null ? metadata.series : `${metadata.series} #${metadata.series_index}`;
    case "tags":
      return metadata.tags.join(", ");
    case "identifiers":
      return metadata.identifiers.join(", ");
    default:
      return metadata[key] ?? "";
  }
}

/** The match's identifiers that the current metadata lacks, compared without case. */
export function newIdentifiers(current: Metadata, match: Metadata): string[] {
  const known = new Set(current.identifiers.map((identifier) => identifier.toLowerCase()));
  return match.identifiers.filter((identifier) => !known.has(identifier.toLowerCase()));
}

/** The rows the match shows: those whose text for the match is not empty. */
export function shownRows(match: Metadata) {
  return fieldRows.filter((row) => fieldText(match, row.key) !== "");
}

/** A row with nothing to take from the match. */
export function isSame(current: Metadata, match: Metadata, key: FieldKey): boolean {
  if (key === "identifiers") return newIdentifiers(current, match).length === 0;
  return fieldText(current, key) === fieldText(match, key);
}

/** What the "Found" column shows for a row. */
export function foundText(current: Metadata, match: Metadata, key: FieldKey): string {
  return key === "identifiers" ? newIdentifiers(current, match).join(", ") : fieldText(match, key);
}

/** Fields the match fills that are empty now, and identifiers when the match brings new ones. */
export function fieldsChosenInAdvance(current: Metadata, match: Metadata): Set<FieldKey> {
  const chosen = new Set<FieldKey>();
  for (const { key } of shownRows(match)) {
    const wanted = key === "identifiers" ? newIdentifiers(current, match).length > 0 : fieldText(current, key) === "";
    if (wanted) chosen.add(key);
  }
  return chosen;
}

/** The form fields that "Use selected" replaces, one entry per chosen field. */
export function lookupPatch(current: Metadata, match: Metadata, chosen: ReadonlySet<FieldKey>): Partial<Metadata> {
  const patch: Partial<Metadata> = {};
  for (const { key } of fieldRows) {
    if (!chosen.has(key)) continue;
    if (key === "series") {
      patch.series = match.series;
      patch.series_index = match.series_index;
    } else if (key === "identifiers") {
      patch.identifiers = [...current.identifiers, ...newIdentifiers(current, match)];
    } else if (key === "authors" || key === "tags") {
      patch[key] = [...match[key]];
    } else {
      patch[key] = match[key] as never;
    }
  }
  return patch;
}

/** The small line under a match: source, publisher, year and ISBN, those that are not empty. */
export function matchLine(candidate: MetadataCandidate): string {
  const { metadata } = candidate;
  const isbn = metadata.identifiers.find((identifier) => identifier.startsWith("isbn:"));
  return [candidate.source, metadata.publisher ?? "", (metadata.published ?? "").slice(0, 4), isbn ? `ISBN ${isbn.slice(5)}` : ""]
    .filter((part) => part !== "")
    .join(" · ");
}
