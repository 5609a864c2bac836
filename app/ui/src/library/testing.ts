// Book records for tests: every member present, with the given ones replaced.
import type { Book, Metadata } from "../api";

export type BookSpec = Partial<Omit<Book, "metadata">> & { id: number } & Partial<Metadata>;

export function makeBook(spec: BookSpec): Book {
  const { id, title, authors, language, publisher, description, identifiers, series, series_index, tags, published, ...rest } = spec;
  return {
    id,
    uuid: `uuid-${id}`,
    metadata: {
      title: title ?? `Book ${id}`,
      authors: authors ?? [],
      language: language ?? null,
      publisher: publisher ?? null,
      description: description ?? null,
      identifiers: identifiers ?? [],
      series: series ?? null,
      series_index: series_index ?? null,
      tags: tags ?? [],
      published: published ?? null,
    },
    added_at: "2026-01-01 10:00:00",
    starred: false,
    status: "none",
    rating: null,
    cover_path: null,
    position: null,
    files: [{ id: id * 10, format: "epub", protection: "none", path: `/lib/${id}.epub`, size: 100, sha256: `sha${id}` }],
    elsewhere: [],
    ...rest,
  };
}

/** A promise with its settle functions, for stepping through queued work in tests. */
export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
