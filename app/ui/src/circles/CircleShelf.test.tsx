import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appApi, type Book } from "../api";
import { deferred, makeBook } from "../library/testing";
import { CircleShelf, type CircleShelfProps } from "./CircleShelf";
import { forgetShelfCovers } from "./shelfCover";
import type { LoansAnswer, ShelfAnswer } from "./shelfFacts";
import { ben, makeCircle, makeCopy, makeShelf, you } from "./testing";

beforeEach(() => forgetShelfCovers());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const settle = () => act(async () => {});
const family = makeCircle({ members: [you, ben] });

function showShelf(shelf: ShelfAnswer | (() => Promise<unknown>), over: Partial<CircleShelfProps> = {}) {
  const shelfCall = vi.spyOn(appApi, "shelf").mockImplementation(typeof shelf === "function" ? shelf : () => Promise.resolve(shelf));
  const props: CircleShelfProps = {
    circle: family,
    library: [],
    synced: true,
    loans: null,
    refresh: vi.fn(),
    readBorrowedBook: vi.fn(),
    readOwnBook: vi.fn(),
    showError: vi.fn(),
    ...over,
  };
  const shown = render(<CircleShelf {...props} />);
  return { props, shelfCall, shown };
}

const card = (title: string) => screen.getByRole("article", { name: title });
const notice = () => screen.queryByRole("status")?.textContent ?? null;

describe("CircleShelf", () => {
  it("shows the loading line until the shelf answers, and the empty states", async () => {
    const answer = deferred<unknown>();
    showShelf(() => answer.promise);
    expect(notice()).toBe("Loading books...");
    expect((screen.getByRole("button", { name: "Choose books to share" }) as HTMLButtonElement).disabled).toBe(true);
    answer.resolve(makeShelf());
    await settle();
    expect(screen.getByRole("heading", { name: "Nothing on this shelf yet" })).toBeTruthy();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search this shelf" }), { target: { value: "dune" } });
    expect(screen.getByRole("heading", { name: 'No results for "dune"' })).toBeTruthy();
    expect(screen.getByText("Try a title, author, series or tag.")).toBeTruthy();
  });

  it.each([
    // borrow answer, notice
    [{ state: "lent", loan: "l1" }, "Dune is yours for 3 weeks."],
    [{ state: "asked", loan: "l1" }, "Asked. Dune is yours once they say yes."],
    [null, "Asked. Dune is yours once they say yes."],
  ])("borrows a free copy; the answer %j gives the notice", async (answer, text) => {
    const { props, shelfCall } = showShelf(makeShelf({ books: [makeCopy()] }));
    const borrow = vi.spyOn(appApi, "borrow").mockResolvedValue(answer);
    await settle();
    fireEvent.click(within(card("Dune")).getByRole("button", { name: "Borrow" }));
    await settle();
    expect(borrow).toHaveBeenCalledWith("c1", "m-ben", "k1");
    expect(notice()).toBe(text);
    expect(shelfCall).toHaveBeenCalledTimes(2);
    expect(props.refresh).toHaveBeenCalledTimes(1);
  });

  it("runs one action at a time: a second click while one runs does nothing; a failure goes to the frame", async () => {
    const ending = deferred<unknown>();
    const { props } = showShelf(
      makeShelf({ books: [makeCopy({ state: "yours", loan: "l1", until: 1_800_000_000 }), makeCopy({ key: "k2", title: "Emma", authors: ["Jane Austen"], owner: "m-cy" })] }),
    );
    const endLoan = vi.spyOn(appApi, "endLoan").mockImplementation(() => ending.promise as never);
    const borrow = vi.spyOn(appApi, "borrow");
    await settle();
    fireEvent.click(within(card("Dune")).getByRole("button", { name: "Give back" }));
    fireEvent.click(within(card("Dune")).getByRole("button", { name: "Give back" }));
    fireEvent.click(within(card("Emma")).getByRole("button", { name: "Borrow" }));
    await settle();
    expect(endLoan).toHaveBeenCalledTimes(1);
    expect(borrow).not.toHaveBeenCalled();
    ending.resolve(null);
    await settle();
    expect(notice()).toBe("Given back. Thank you!");
    endLoan.mockRejectedValue("That loan has ended.");
    fireEvent.click(within(card("Dune")).getByRole("button", { name: "Give back" }));
    await settle();
    expect(props.showError).toHaveBeenCalledWith("That loan has ended.");
    expect(notice()).toBe("Given back. Thank you!");
  });

  it.each([
    // case, circle, shelf's mine, synced, lines shown
    ["synced, with others", family, ["uuid-1"], true, []],
    ["not synced, sharing", family, ["uuid-1"], false, ["Your books are not synced, so the others cannot see what you share. Turn on sync in the settings."]],
    ["not synced, sharing nothing", family, [], false, []],
    ["alone with invites", makeCircle({ invites: [{ id: "v", email: "cy@example.com" }] }), [], true, ["Only you are here so far: the people you invited have not joined yet."]],
    ["alone", makeCircle(), [], true, ["Only you are here so far. Invite people in Settings → Circles."]],
  ])("%s", async (_case, circle, mine, synced, lines) => {
    showShelf(makeShelf({ mine }), { circle, synced, library: [makeBook({ id: 1, title: "Dune" })] });
    await settle();
    const shown = [...document.querySelectorAll(".circle-shelf-body > p:not([role])")].map((p) => p.textContent);
    expect(shown).toEqual(lines);
  });

  it.each([
    // case, library, copies, loans: the card's view: owner line, classes, controls and notes
    ["a copy alone", [], [makeCopy({ owner: "m-gone" })], null, "'s", "shelf-card", ["Borrow"]],
    ["a copy of a friend", [], [makeCopy({ state: "free" })], null, "ben's", "shelf-card", ["Ask to borrow"]],
    ["an own book joined by a copy", [makeBook({ id: 1, title: "Dune", authors: ["Frank Herbert"] })], [makeCopy()], null, "Yours · ben's", "shelf-card", ["Read", "Share", "Only you see it"]],
    [
      "an own book lent while another shares it",
      [makeBook({ id: 1, title: "Dune", authors: ["Frank Herbert"] })],
      [makeCopy({ state: "reading" })],
      { requests: [], borrowed: [], lent: [{ id: "l9", book: "uuid-1", circle: { id: "c9" }, borrower: { email: "cy@example.com" }, until: 1_800_000_000, title: "Dune" }] },
      "Yours · ben's",
      "shelf-card away",
      ["ben is reading it"],
    ],
    [
      "an own book lent",
      [makeBook({ id: 1, title: "Dune", authors: ["Frank Herbert"] })],
      [],
      { requests: [], borrowed: [], lent: [{ id: "l9", book: "uuid-1", circle: { id: "c9" }, borrower: { email: "cy@example.com" }, until: 1_800_000_000, title: "Dune" }] },
      "Yours",
      "shelf-card away",
      ["With cy until DATE", "Share", "Only you see it"],
    ],
    ["an own PDF", [makeBook({ id: 1, title: "Dune", authors: ["Frank Herbert"], files: [{ id: 1, format: "pdf", protection: "none", path: "/a.pdf", size: 1, sha256: "s" }] })], [], null, "Yours", "shelf-card", ["Only EPUB books without DRM can be shared"]],
    ["a borrowed copy", [], [makeCopy({ state: "yours", loan: "l1", until: 1_800_000_000 }), makeCopy({ owner: "m-cy" })], null, "ben's · cy's", "shelf-card yours", ["Read", "Give back", "Yours until DATE"]],
    ["an asked copy", [], [makeCopy({ state: "asked", loan: "l1" })], null, "ben's", "shelf-card", ["Asked ben", "Cancel"]],
    ["a lent copy", [], [makeCopy({ state: "lent" })], null, "ben's", "shelf-card away", ["Lent to someone else"]],
  ] as [string, Book[], ReturnType<typeof makeCopy>[], LoansAnswer | null, string, string, string[]][])(
    "%s",
    async (name, library, books, loans, owners, classes, controls) => {
      const circle = name === "a copy of a friend" ? makeCircle({ kind: "friends", members: [you, ben] }) : family;
      showShelf(makeShelf({ books, kind: circle.kind }), { library, loans, circle });
      await settle();
      const shown = card("Dune");
      expect(shown.querySelector(".shelf-owners")!.textContent).toBe(owners);
      expect(shown.className).toBe(classes);
      const date = new Intl.DateTimeFormat(undefined, { day: "numeric", month: "long" }).format(new Date(1_800_000_000_000));
      const actions = [...shown.querySelectorAll(".shelf-card-actions > *")].map((el) => el.textContent!.replace(date, "DATE"));
      expect(actions).toEqual(controls);
    },
  );

  it("shares and stops sharing an own book through the runner", async () => {
    const library = [makeBook({ id: 1, title: "Dune", authors: ["Frank Herbert"] })];
    const { shelfCall } = showShelf(makeShelf(), { library });
    const share = vi.spyOn(appApi, "shareBooks").mockResolvedValue(null);
    await settle();
    shelfCall.mockResolvedValue(makeShelf({ mine: ["uuid-1"] }));
    fireEvent.click(within(card("Dune")).getByRole("button", { name: "Share" }));
    await settle();
    expect(share).toHaveBeenLastCalledWith("c1", ["uuid-1"], true);
    expect(notice()).toBe("Dune is shared with The Lunds.");
    expect(within(card("Dune")).getByText("Shared")).toBeTruthy();
    fireEvent.click(within(card("Dune")).getByRole("button", { name: "Stop sharing" }));
    await settle();
    expect(share).toHaveBeenLastCalledWith("c1", ["uuid-1"], false);
    expect(notice()).toBe("Dune is no longer shared.");
  });

  it("asks for each cover once per owner and sha, and again after a failure", async () => {
    const cover = vi.spyOn(appApi, "shelfCover").mockRejectedValueOnce("refused").mockResolvedValue("blob:cover");
    const books = [makeCopy({ cover: { sha: "a1" } }), makeCopy({ key: "k2", title: "Emma", cover: { sha: "a1" } })];
    const first = showShelf(makeShelf({ books }));
    await settle();
    expect(cover).toHaveBeenCalledTimes(1);
    expect(document.querySelectorAll("img")).toHaveLength(0);
    first.shown.unmount();
    showShelf(makeShelf({ books }));
    await settle();
    expect(cover).toHaveBeenCalledTimes(2);
    expect(cover).toHaveBeenLastCalledWith("c1", "m-ben", "a1");
    expect([...document.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toEqual(["blob:cover", "blob:cover"]);
  });

  it("lends, declines and takes back the user's books of this circle only", async () => {
    const loans: LoansAnswer = {
      requests: [
        { id: "r1", circle: { id: "c1" }, borrower: { email: "ben@example.com" }, title: "Emma" },
        { id: "r2", circle: { id: "c2" }, borrower: { email: "cy@example.com" }, title: "Other" },
      ],
      lent: [{ id: "l1", book: "uuid-1", circle: { id: "c1" }, borrower: { email: "ben@example.com" }, until: 1_800_000_000, title: "Dune" }],
      borrowed: [],
    };
    showShelf(makeShelf(), { loans });
    const lend = vi.spyOn(appApi, "lend").mockResolvedValue(null);
    const endLoan = vi.spyOn(appApi, "endLoan").mockResolvedValue(null);
    await settle();
    const section = screen.getByRole("region", { name: "Your books in this circle" });
    expect(within(section).getAllByRole("listitem")).toHaveLength(2);
    fireEvent.click(within(section).getByRole("button", { name: "Lend it" }));
    await settle();
    expect(lend).toHaveBeenCalledWith("r1");
    expect(notice()).toBe("Emma is lent to ben.");
    fireEvent.click(within(section).getByRole("button", { name: "Not now" }));
    await settle();
    expect(endLoan).toHaveBeenLastCalledWith("r1");
    expect(notice()).toBeNull();
    fireEvent.click(within(section).getByRole("button", { name: "Take it back" }));
    await settle();
    expect(endLoan).toHaveBeenLastCalledWith("l1");
    expect(notice()).toBe("Dune is back with you.");
  });
});

describe("ShareBooksDialog", () => {
  it("stops sharing the books taken out first, then shares the books added", async () => {
    const library = ["Dune", "Emma", "Solaris", "Ubik"].map((title, i) => makeBook({ id: i + 1, title }));
    const { props, shelfCall } = showShelf(makeShelf({ mine: ["uuid-1", "uuid-2"] }), { library });
    const share = vi.spyOn(appApi, "shareBooks").mockResolvedValue(null);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Choose books to share" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("heading").textContent).toBe("Share with The Lunds");
    expect(dialog.querySelector(".collection-status")!.textContent).toMatch(/^2 selected · /);
    fireEvent.change(within(dialog).getByRole("searchbox", { name: "Find books" }), { target: { value: "u" } });
    expect(within(dialog).getAllByRole("checkbox").map((box) => box.closest("label")!.querySelector("strong")!.textContent)).toEqual(["Dune", "Ubik"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Select all shown" }));
    expect(dialog.querySelector(".collection-status")!.textContent).toMatch(/^3 selected · /);
    fireEvent.click(within(dialog).getByRole("button", { name: "Clear all shown" }));
    fireEvent.change(within(dialog).getByRole("searchbox", { name: "Find books" }), { target: { value: "" } });
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /Solaris/ }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await settle();
    expect(share.mock.calls).toEqual([
      ["c1", ["uuid-1"], false],
      ["c1", ["uuid-3"], true],
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shelfCall).toHaveBeenCalledTimes(2);
    expect(props.refresh).toHaveBeenCalledTimes(1);
  });

  it("saves nothing without a change, and keeps a failure inside", async () => {
    const library = [makeBook({ id: 1, title: "Dune" }), makeBook({ id: 2, title: "Emma" })];
    const { props } = showShelf(makeShelf({ mine: ["uuid-1"] }), { library });
    const share = vi.spyOn(appApi, "shareBooks").mockRejectedValue("That circle no longer exists.");
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Choose books to share" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Save" }));
    await settle();
    expect(share).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(props.refresh).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Choose books to share" }));
    const dialog = screen.getByRole("dialog");
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /Emma/ }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await settle();
    expect(within(screen.getByRole("dialog")).getByRole("alert").textContent).toBe("That circle no longer exists.");
    expect(share).toHaveBeenCalledWith("c1", ["uuid-2"], true);
  });
});
