import { describe, expect, it, vi } from "vitest";
import type { Book } from "../api";
import { settle, startedFrame } from "../frame/testing";
import { makeBook } from "../library/testing";
import { detailsFlows, folderName, openReaderWithFiles, type DetailsApi } from "./detailsFlows";

const fakeDetailsApi = (over: Partial<DetailsApi> = {}) =>
  ({
    updateDetails: vi.fn((id: number, details: { metadata: Book["metadata"] }) => Promise.resolve(makeBook({ id, ...details.metadata }))),
    setCover: vi.fn((id: number) => Promise.resolve(makeBook({ id, title: "Covered", cover_path: "covers/x.jpg" }))),
    exportFile: vi.fn(() => Promise.resolve(null)),
    exportBooks: vi.fn(() => Promise.resolve({ files: 2, problems: [], notes: [] })),
    downloadBook: vi.fn((id: number) => Promise.resolve(makeBook({ id }))),
    saveDialog: vi.fn(() => Promise.resolve("/home/me/Out.epub")),
    openDialog: vi.fn(() => Promise.resolve("/home/me/Copies/")),
    ...over,
  }) as DetailsApi;

describe("details flows", () => {
  it("edits inline with the merged metadata and the book's marks", async () => {
    const book = makeBook({ id: 1, title: "Old", tags: ["a"], starred: true, rating: 4 });
    const { frame } = await startedFrame({ books: [book] });
    const api = fakeDetailsApi();
    detailsFlows(frame, api).changeMetadata(book, { tags: ["a", "b"] });
    expect(frame.getState().books[0].metadata.tags).toEqual(["a", "b"]);
    await settle();
    expect(api.updateDetails).toHaveBeenCalledWith(1, { metadata: { ...book.metadata, tags: ["a", "b"] }, status: "none", starred: true, rating: 4 });
  });

  it("saves the dialog's details, then the cover; a failed cover says the details were saved", async () => {
    const book = makeBook({ id: 1, title: "Old" });
    const { frame } = await startedFrame({ books: [book] });
    const api = fakeDetailsApi({ setCover: vi.fn(() => Promise.reject(new Error("EPUB covers must be JPEG, PNG or GIF"))) });
    const details = { metadata: { ...book.metadata, title: "New" }, status: book.status, starred: false, rating: null };
    const cover = { source: "Test", format: "png", width: 1, height: 1, data_base64: "AA==" };
    await expect(detailsFlows(frame, api).saveDetails(book, details, cover)).rejects.toThrow(
      "Your details were saved, but the new cover was not: EPUB covers must be JPEG, PNG or GIF",
    );
    expect(frame.getState().books[0].metadata.title).toBe("New");
  });

  it("saves a copy where the dialog says and reports the file's name and note", async () => {
    const book = makeBook({ id: 1, title: "Dune", authors: ["Frank Herbert"] });
    const { frame } = await startedFrame({ books: [book] });
    const api = fakeDetailsApi({ exportFile: vi.fn(() => Promise.resolve('"Dune" was copied with its original cover: bad.')) });
    await detailsFlows(frame, api).saveCopy(book, book.files[0]);
    expect(api.saveDialog).toHaveBeenCalledWith({ title: "Save a copy", defaultPath: "Dune - Frank Herbert.epub" });
    expect(api.exportFile).toHaveBeenCalledWith(1, 10, "/home/me/Out.epub");
    expect(frame.getState().message).toBe("Saved Out.epub.");
    expect(frame.getState().warnings).toEqual(['"Dune" was copied with its original cover: bad.']);
  });

  it("does nothing when the save dialog is cancelled", async () => {
    const book = makeBook({ id: 1 });
    const { frame } = await startedFrame({ books: [book] });
    const api = fakeDetailsApi({ saveDialog: vi.fn(() => Promise.resolve(null)) });
    await detailsFlows(frame, api).saveCopy(book, book.files[0]);
    expect(api.exportFile).not.toHaveBeenCalled();
    expect(frame.getState().message).toBeNull();
  });

  it("saves copies of several books, fetching account-only ones first, and lists the problems", async () => {
    const remoteOnly = makeBook({ id: 2, files: [], elsewhere: [{ sha256: "s", format: "epub", protection: "none", size: 1, ready: true }] });
    const books = [makeBook({ id: 1 }), remoteOnly];
    const { frame } = await startedFrame({ books });
    const api = fakeDetailsApi({ exportBooks: vi.fn(() => Promise.resolve({ files: 1, problems: ['"B" (EPUB): gone'], notes: [] })) });
    await detailsFlows(frame, api).saveCopiesTo(books);
    expect(vi.mocked(api.downloadBook).mock.calls).toEqual([[2]]);
    expect(api.exportBooks).toHaveBeenCalledWith([1, 2], "/home/me/Copies/");
    expect(frame.getState().message).toBe("Saved 1 file to Copies.");
    expect(frame.getState().error).toBe('Some files were not copied:\n"B" (EPUB): gone');
  });

  it("downloads an account-only book with its notice, in its place in the library", async () => {
    const remoteOnly = makeBook({ id: 2, title: "Dune", files: [], elsewhere: [{ sha256: "s", format: "epub", protection: "none", size: 1, ready: true }] });
    const { frame } = await startedFrame({ books: [makeBook({ id: 1 }), remoteOnly] });
    const notices: (string | null)[] = [frame.getState().message];
    frame.subscribe(() => notices.at(-1) !== frame.getState().message && notices.push(frame.getState().message));
    const api = fakeDetailsApi({ downloadBook: vi.fn((id: number) => Promise.resolve(makeBook({ id, title: "Dune" }))) });
    await detailsFlows(frame, api).download(remoteOnly);
    expect(notices).toEqual([null, 'Downloading "Dune"...', null]);
    expect(frame.getState().books[1].files).toHaveLength(1);
  });

  it.each([
    ["a book with its own file opens at once", makeBook({ id: 1 }), null, [], 1],
    ["an account-only book is downloaded first", makeBook({ id: 1, files: [], elsewhere: [{ sha256: "s", format: "epub", protection: "none", size: 1, ready: true }] }), null, [[1]], 1],
    ["a failed download shows its text and opens nothing", makeBook({ id: 1, files: [], elsewhere: [{ sha256: "s", format: "epub", protection: "none", size: 1, ready: true }] }), "Lekta's server could not be reached: offline", [[1]], null],
  ])("Read: %s", async (_name, book, failure, downloads, reader) => {
    const { frame } = await startedFrame({ books: [book] });
    const api = fakeDetailsApi(failure ? { downloadBook: vi.fn(() => Promise.reject(failure)) } : {});
    openReaderWithFiles(book, frame, api);
    await settle();
    expect(vi.mocked(api.downloadBook).mock.calls).toEqual(downloads);
    expect(frame.getState().readerBook).toBe(reader);
    expect(frame.getState().error).toBe(failure);
  });

  it("names the folder by its last segment", () => {
    expect(folderName("/home/me/Copies/")).toBe("Copies");
    expect(folderName("C:\\Users\\me\\Out")).toBe("Out");
    expect(folderName("/")).toBe("/");
  });
});
