// The frame's side of lending: the loans in its refresh (only when the server lends), the
// borrowed reader's record and place, reading one's own book, and sharing the selection.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { makeAccount, makeServer, mockAccountApi } from "../account/testing";
import { AppFrame } from "../frame/AppFrame";
import { FrameStore } from "../frame/frameStore";
import { fakeApi, memoryStorage, settle } from "../frame/testing";
import { makeBook } from "../library/testing";
import { lendingFlows } from "./lendingFlows";
import type { LoansAnswer } from "./shelfFacts";
import { makeCircle, makeCopy, mockCircleApi } from "./testing";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const place = { chapter: "ch2.xhtml", offset: 1200, progress: 0.4 };
const loans: LoansAnswer = {
  requests: [
    { id: "r1", circle: { id: "c1" }, borrower: { email: "ben@example.com" }, title: "Emma" },
    { id: "r2", circle: { id: "c1" }, borrower: { email: "cy@example.com" }, title: "Ubik" },
  ],
  lent: [{ id: "l1", book: "uuid-1", circle: { id: "c1" }, borrower: { email: "ben@example.com" }, until: 1_800_000_000, title: "Dune" }],
  borrowed: [{ id: "loan-7", place }],
};
const books = [
  makeBook({ id: 1, title: "Dune" }),
  makeBook({ id: 2, title: "Emma" }),
  makeBook({ id: 3, title: "Scan", files: [{ id: 30, format: "pdf", protection: "none", path: "/s.pdf", size: 1, sha256: "s" }] }),
  makeBook({ id: 4, title: "Elsewhere", files: [], elsewhere: [{ sha256: "e", format: "epub", protection: "none", size: 1, ready: true }] }),
];
const date = () => new Intl.DateTimeFormat(undefined, { day: "numeric", month: "long" }).format(new Date(1_800_000_000_000));

async function lendingFrame(lending: boolean | undefined, overrides: Record<string, unknown> = {}) {
  const { api, calls } = fakeApi(
    { books },
    {
      account: () => Promise.resolve(makeAccount()),
      server: () => Promise.resolve(makeServer({ circles: true, lending })),
      circles: () => Promise.resolve({ circles: [makeCircle()] }),
      loans: () => Promise.resolve(loans),
      savePlace: () => Promise.resolve(null),
      closeBorrowed: () => Promise.resolve(null),
      shareBooks: () => Promise.resolve(null),
      downloadBook: (id: number) => Promise.resolve({ ...books[3], id, files: [{ id: 40, format: "epub", protection: "none", path: "/e.epub", size: 1, sha256: "e" }] }),
      ...overrides,
    },
  );
  const frame = new FrameStore(api, false, () => memoryStorage());
  frame.start();
  await settle();
  return { frame, calls, flows: lendingFlows(frame, api) };
}

describe("the lending switch", () => {
  it.each([
    // server's lending, loans asked for
    [true, true],
    [false, false],
    [undefined, false],
  ])("lending %s: loans asked for %s", async (lending, asked) => {
    vi.useFakeTimers();
    const { frame, calls } = await lendingFrame(lending);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(calls.filter((c) => c === "loans")).toHaveLength(asked ? 2 : 0);
    expect(frame.getState().loans !== null).toBe(asked);
    frame.setAccount(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(frame.getState().loans).toBeNull();
    frame.dispose();
  });

  it.each([
    // server's lending, the sidebar's badge, the library card's note, the bulk bar's share menu
    [true, "2", `With ben until ${"DATE"}`, true],
    [false, null, null, false],
  ])("in the window, lending %s", async (lending, badge, note, share) => {
    mockCircleApi({ circles: () => Promise.resolve({ circles: [makeCircle()], invitations: [] }) });
    mockAccountApi({ account: () => Promise.resolve(makeAccount()) });
    const { frame } = await lendingFrame(lending);
    render(<AppFrame store={frame} />);
    await act(settle);
    const place = screen.getByRole("button", { name: /^The Lunds/ });
    expect(place.querySelector(".nav-badge")?.textContent ?? null).toBe(badge);
    expect(place.querySelector(".nav-badge")?.getAttribute("title") ?? null).toBe(badge && "People waiting for your answer");
    const card = document.querySelector('.book-card[data-book="1"]')!;
    expect(card.querySelector(".card-lent")?.textContent.replace(date(), "DATE") ?? null).toBe(note);
    await act(async () => fireEvent.click(card.querySelector(".cover-control.tick")!));
    expect(screen.queryByRole("combobox", { name: "Share selected books" }) !== null).toBe(share);
    // The details view's "Read" is the frame's reading of an own book: refused while it is lent.
    await act(async () => frame.openBook(books[0], null));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Read" })));
    await act(settle);
    expect(frame.getState().error?.replace(date(), "DATE") ?? null).toBe(note && "Dune is with ben until DATE.");
    expect(frame.getState().readerBook).toBe(note ? null : 1);
  });
});

describe("reading", () => {
  it("opens a borrowed copy with its record and the place from the loans, the same id for the same loan", async () => {
    const { frame, calls, flows } = await lendingFrame(true);
    const copy = makeCopy({ key: "u-dune", title: "Dune", authors: ["Frank Herbert"], series: ["Dune", 1], loan: "loan-7" });
    flows.readBorrowedBook("loan-7", copy);
    const first = frame.getState().borrowed!;
    expect(first.loan).toBe("loan-7");
    expect(first.book.id).toBeLessThan(0);
    expect(first.book).toMatchObject({
      uuid: "u-dune",
      added_at: "",
      starred: false,
      status: "reading",
      rating: null,
      cover_path: null,
      position: place,
      files: [],
      metadata: { title: "Dune", authors: ["Frank Herbert"], identifiers: [], tags: [], series: "Dune", series_index: 1 },
    });
    flows.saveBorrowedPlace({ chapter: "ch3.xhtml", offset: 0, progress: 0.5 });
    expect(calls).toContain(`savePlace ${JSON.stringify(["loan-7", { chapter: "ch3.xhtml", offset: 0, progress: 0.5 }])}`);
    calls.length = 0;
    flows.closeBorrowedReader();
    await settle();
    expect(calls).toEqual([`closeBorrowed [${first.book.id}]`, "circles", "loans"]);
    expect(frame.getState().borrowed).toBeNull();
    flows.readBorrowedBook("loan-8", makeCopy({ loan: "loan-8" }));
    const second = frame.getState().borrowed!;
    expect(second.book.id).toBe(first.book.id - 1);
    expect(second.book.position).toBeNull();
    expect(second.book.metadata.series_index).toBeNull();
    flows.readBorrowedBook("loan-7", copy);
    expect(frame.getState().borrowed!.book.id).toBe(first.book.id);
  });

  it.each([
    // book, the error shown, the book open in the reader, downloaded
    [1, "Dune is with ben until DATE.", null, false],
    [2, null, 2, false],
    [4, null, 4, true],
  ])("reads own book %i", async (id, error, reader, downloaded) => {
    const { frame, calls, flows } = await lendingFrame(true);
    await settle();
    flows.readOwnBook(frame.getState().books.find((b) => b.id === id)!);
    await settle();
    expect(frame.getState().error?.replace(date(), "DATE") ?? null).toBe(error);
    expect(frame.getState().readerBook).toBe(reader);
    expect(calls.some((c) => c.startsWith("downloadBook"))).toBe(downloaded);
  });

  it("a failed save of the place and a failed close show nothing", async () => {
    const { frame, flows } = await lendingFrame(true, {
      savePlace: () => Promise.reject("That loan has ended."),
      closeBorrowed: () => Promise.reject("invalid id"),
    });
    flows.readBorrowedBook("loan-7", makeCopy({ loan: "loan-7" }));
    flows.saveBorrowedPlace(place);
    flows.closeBorrowedReader();
    await settle();
    expect(frame.getState().error).toBeNull();
  });
});

describe("sharing the selection", () => {
  it.each([
    // selected books, the error, the message
    [[3], "Only EPUB books without DRM can be shared", null],
    [[1, 2], null, "Shared 2 books with The Lunds."],
    [[1, 3], null, "Shared 1 book with The Lunds. 1 cannot be shared: only EPUB books without DRM can."],
  ])("%j", async (ids, error, message) => {
    const { frame, calls, flows } = await lendingFrame(true);
    for (const id of ids) frame.checkCard(frame.getState().books.find((b) => b.id === id)!, false);
    calls.length = 0;
    flows.shareSelected({ id: "c1", name: "The Lunds" });
    await settle();
    expect(frame.getState().error).toBe(error);
    expect(frame.getState().message).toBe(message);
    const shareable = ids.filter((id) => id !== 3).map((id) => `uuid-${id}`);
    expect(calls.filter((c) => c.startsWith("shareBooks"))).toEqual(error ? [] : [`shareBooks ${JSON.stringify(["c1", shareable, true])}`]);
  });
});
