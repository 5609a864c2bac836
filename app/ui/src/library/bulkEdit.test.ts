import { describe, expect, it } from "vitest";
import type { BulkEdit } from "../api";
import { applyBulkEdit, applyBulkEditToCollections } from "./bulkEdit";
import { makeBook } from "./testing";

describe("applyBulkEdit", () => {
  const book = makeBook({ id: 1, tags: ["Fantasy", "Old"], starred: false, status: "reading", rating: 4 });
  const cases: [string, BulkEdit, string[], boolean, string][] = [
    ["adds a new tag at the end as written", { add_tags: ["New"] }, ["Fantasy", "Old", "New"], false, "reading"],
    ["does not add a tag present in other capitals", { add_tags: ["fantasy"] }, ["Fantasy", "Old"], false, "reading"],
    ["does not add a tag twice from one edit", { add_tags: ["x", "X"] }, ["Fantasy", "Old", "x"], false, "reading"],
    ["removes a tag named in any capitals", { remove_tags: ["OLD"] }, ["Fantasy"], false, "reading"],
    ["removes before adding", { remove_tags: ["old"], add_tags: ["Old"] }, ["Fantasy", "Old"], false, "reading"],
    ["sets star and status", { starred: true, status: "finished" }, ["Fantasy", "Old"], true, "finished"],
    ["null star and status keep them", { starred: null, status: null }, ["Fantasy", "Old"], false, "reading"],
  ];
  it.each(cases)("%s", (_name, edit, tags, starred, status) => {
    const edited = applyBulkEdit(book, edit);
    expect(edited.metadata.tags).toEqual(tags);
    expect(edited.starred).toBe(starred);
    expect(edited.status).toBe(status);
    expect(edited.rating).toBe(4);
    expect(book.metadata.tags).toEqual(["Fantasy", "Old"]);
  });

  it("adds missing ids after present ones and takes ids out", () => {
    const collections = [
      { id: 1, name: "A", book_ids: [5, 2] },
      { id: 2, name: "B", book_ids: [1, 2, 3] },
      { id: 3, name: "C", book_ids: [2] },
    ];
    const added = applyBulkEditToCollections(collections, [2, 7, 7], { add_to_collection: 1, remove_from_collection: 2 });
    expect(added.map((c) => c.book_ids)).toEqual([[5, 2, 7], [1, 3], [2]]);
    expect(added[2]).toBe(collections[2]);
  });
});
