import { describe, expect, it, vi } from "vitest";
import type { Book } from "../api";
import { makeBook } from "../library/testing";
import { downloadAccountOnlyBooks } from "./downloadAccountOnlyBooks";

const accountOnly = (id: number) =>
  makeBook({ id, title: `Remote ${id}`, files: [], elsewhere: [{ sha256: `s${id}`, format: "epub", protection: "none", size: 1, ready: true }] });

function recordingFrame() {
  const notices: (string | null)[] = [];
  const put: number[] = [];
  return { notices, put, frame: { report: (text: string | null) => notices.push(text), putBooks: (...books: Book[]) => put.push(...books.map((b) => b.id)) } };
}

describe("downloadAccountOnlyBooks", () => {
  it("downloads several in order with a counted notice, clears it, and answers the list with the answers in place", async () => {
    const { frame, notices, put } = recordingFrame();
    const downloadBook = vi.fn((id: number) => Promise.resolve(makeBook({ id, title: `Here ${id}` })));
    const given = [accountOnly(1), makeBook({ id: 2 }), accountOnly(3)];
    const answered = await downloadAccountOnlyBooks(given, frame, { downloadBook });
    expect(downloadBook.mock.calls).toEqual([[1], [3]]);
    expect(notices).toEqual(["Downloading 1 of 2...", "Downloading 2 of 2...", null]);
    expect(put).toEqual([1, 3]);
    expect(answered.map((b) => b.metadata.title)).toEqual(["Here 1", "Book 2", "Here 3"]);
  });

  it("downloads only the book that needs it, with its title in the notice", async () => {
    const { frame, notices, put } = recordingFrame();
    const downloadBook = vi.fn((id: number) => Promise.resolve(makeBook({ id })));
    const notReady = makeBook({ id: 3, files: [], elsewhere: [{ sha256: "s3", format: "epub", protection: "none", size: 1, ready: false }] });
    await downloadAccountOnlyBooks([makeBook({ id: 1 }), accountOnly(2), notReady], frame, { downloadBook });
    expect(downloadBook.mock.calls).toEqual([[2]]);
    expect(put).toEqual([2]);
    expect(notices).toEqual(['Downloading "Remote 2"...', null]);
  });

  it("stops at the first failure with the rest untried and the earlier answers kept", async () => {
    const { frame, notices, put } = recordingFrame();
    const downloadBook = vi.fn((id: number) => (id === 2 ? Promise.reject("Lekta's server could not be reached: offline") : Promise.resolve(makeBook({ id }))));
    await expect(downloadAccountOnlyBooks([accountOnly(1), accountOnly(2), accountOnly(3)], frame, { downloadBook })).rejects.toBe(
      "Lekta's server could not be reached: offline",
    );
    expect(downloadBook.mock.calls).toEqual([[1], [2]]);
    expect(put).toEqual([1]);
    expect(notices).toEqual(["Downloading 1 of 3...", "Downloading 2 of 3..."]);
  });

  it("does nothing for books that need nothing", async () => {
    const { frame, notices } = recordingFrame();
    const downloadBook = vi.fn();
    const given = [makeBook({ id: 1 }), makeBook({ id: 2, files: [], elsewhere: [] })];
    expect(await downloadAccountOnlyBooks(given, frame, { downloadBook })).toEqual(given);
    expect(downloadBook).not.toHaveBeenCalled();
    expect(notices).toEqual([]);
  });
});
