// The edit details form: the texts filled from a book, and the metadata built back from them.
import type { Book, CoverImage, Metadata } from "../api";
import { parseSeriesPosition } from "../library/seriesPosition";
import { seriesNumber } from "../details/SeriesEditor";

export interface DetailsForm {
  title: string;
  authors: string[];
  tags: string[];
  identifiers: string[];
  series: string;
  position: string;
  publisher: string;
  published: string;
  language: string;
  description: string;
}

export function formOf(metadata: Metadata): DetailsForm {
  return {
    title: metadata.title,
    authors: [...metadata.authors],
    tags: [...metadata.tags],
    identifiers: [...metadata.identifiers],
    series: metadata.series ?? "",
    position: metadata.series_index === null ? "" : seriesNumber(metadata.series_index),
    publisher: metadata.publisher ?? "",
    published: metadata.published ?? "",
    language: metadata.language ?? "",
    description: metadata.description ?? "",
  };
}

const textOrNone = (text: string) => (text.trim() === "" ? null : text.trim());

export type Built = { ok: true; metadata: Metadata } | { ok: false; error: string };

/** The form as metadata over the book's stored metadata; a refused position fails the build. */
export function buildMetadata(stored: Metadata, form: DetailsForm): Built {
  const series = textOrNone(form.series);
  let seriesIndex: number | null = null;
  if (series !== null) {
    const position = parseSeriesPosition(form.position);
    if (!position.ok) return { ok: false, error: position.error };
    seriesIndex = position.value;
  }
  return {
    ok: true,
    metadata: {
      ...stored,
      title: form.title.trim(),
      authors: [...form.authors],
      tags: [...form.tags],
      identifiers: [...form.identifiers],
      series,
      series_index: seriesIndex,
      publisher: textOrNone(form.publisher),
      published: textOrNone(form.published),
      language: textOrNone(form.language),
      description: textOrNone(form.description),
    },
  };
}

/** The form with the fields a lookup result gives, in form terms. */
export function applyFields(form: DetailsForm, fields: Partial<Metadata>): DetailsForm {
  const next: DetailsForm = { ...form };
  for (const [key, value] of Object.entries(fields) as [keyof Metadata, unknown][]) {
    if (key === "series_index") next.position = typeof value === "number" ? seriesNumber(value) : "";
    else if (Array.isArray(value)) (next as unknown as Record<string, unknown>)[key] = [...value];
    else if (key in next) (next as unknown as Record<string, unknown>)[key] = typeof value === "string" ? value : "";
  }
  return next;
}

/** A cover image as a data address for an img element. */
export function coverDataUrl(cover: CoverImage): string {
  const format = cover.format === "jpg" ? "jpeg" : cover.format;
  return `data:image/${format};base64,${cover.data_base64}`;
}

export function sameBook(book: Book, form: DetailsForm): Book {
  return { ...book, metadata: { ...book.metadata, title: form.title, authors: form.authors } };
}
