import { describe, expect, it, vi } from "vitest";
import { deferred } from "../library/testing";
import { extensionOf, importFiles, splitDropped } from "./importFiles";

describe("dropped paths", () => {
  const cases: [string, string, boolean][] = [
    ["/books/Book.EPUB", "epub", true],
    ["/books/a.tar.azw3", "azw3", true],
    ["/books/notes.zip", "zip", false],
    ["/books/.txt", "txt", true],
    ["/books/README", "/books/readme", false],
    ["/books/old.azw", "azw", false],
  ];
  it.each(cases)("%s", (path, extension, accepted) => {
    expect(extensionOf(path)).toBe(extension);
    expect(splitDropped([path]).books.length === 1).toBe(accepted);
  });

  it("keeps dropped order and counts the others", () => {
    expect(splitDropped(["/b.pdf", "/x.zip", "/a.epub", "/y"])).toEqual({ books: ["/b.pdf", "/a.epub"], others: 2 });
  });
});

describe("importFiles", () => {
  it("imports one at a time and sums up new, known and failed files", async () => {
    const answers = [deferred(), deferred(), deferred()];
    const importBook = vi.fn((path: string) => answers[["/n.epub", "/k.epub", "/f.epub"].indexOf(path)].promise);
    const status: string[] = [];
    const running = importFiles(["/n.epub", "/k.epub", "/f.epub"], importBook, (text) => status.push(text));

    await Promise.resolve();
    expect(importBook).toHaveBeenCalledTimes(1);
    answers[0].resolve({ created: true, warnings: ["cover skipped"] });
    await vi.waitFor(() => expect(importBook).toHaveBeenCalledTimes(2));
    answers[1].resolve({ created: false, warnings: [] });
    await vi.waitFor(() => expect(importBook).toHaveBeenCalledTimes(3));
    answers[2].reject("unsupported format: zip");

    expect(await running).toEqual({
      summary: "Added 1 of 3 files. 1 was already in your library.",
      warnings: ["cover skipped"],
      failures: ["/f.epub: unsupported format: zip"],
    });
    expect(status).toEqual(["Adding 1 of 3...", "Adding 2 of 3...", "Adding 3 of 3..."]);
  });

  it("words one file in the singular", async () => {
    const outcome = await importFiles(["/a.epub"], async () => ({ created: true }), () => {});
    expect(outcome.summary).toBe("Added 1 of 1 file.");
  });
});
