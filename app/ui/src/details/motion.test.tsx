import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BookCard, type CardActions } from "../library/BookCard";
import { makeBook } from "../library/testing";
import { BookDetailsView, type BookDetailsViewProps } from "./BookDetailsView";
import { sourceCover } from "./motion";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const noActions = new Proxy({}, { get: () => vi.fn() }) as CardActions;

/** A shelf with the library card of book 3, drawn where a user sees it. */
function shelfWithCard() {
  const view = render(
    <div className="shelf">
      <BookCard book={makeBook({ id: 3 })} selected={false} checked={false} selecting={false} row={false} seriesField={null} busy={false} actions={noActions} />
    </div>,
  );
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    return this.classList.contains("shelf") ? new DOMRect(0, 0, 800, 600) : new DOMRect(20, 40, 120, 180);
  });
  return view.container;
}

describe("the details view and the library card it opens from", () => {
  it("opens from the cover of the book's card when no cover is given", () => {
    const shelf = shelfWithCard();
    expect(sourceCover(null, 3)).toBe(shelf.querySelector(".book-card .cover"));
    expect(sourceCover(null, 4)).toBeNull();
  });

  it("gives the focus back to the card's open button when it goes", async () => {
    const shelf = shelfWithCard();
    const given = { book: makeBook({ id: 3 }), busy: false, row: [], series: [], tagSuggestions: [], from: null, covered: false, hidden: false, sendLabel: "" };
    const names = ["onClose", "onOpen", "onStar", "onEdit", "onRead", "onDownload", "onSaveCopy", "onSetSeries", "onStatus", "onRate", "onView", "onChange"];
    const callbacks = Object.fromEntries(names.map((name) => [name, vi.fn()])) as unknown as Omit<BookDetailsViewProps, keyof typeof given>;
    const details = render(<BookDetailsView {...callbacks} {...given} />);
    details.unmount();
    await Promise.resolve();
    expect(document.activeElement).toBe(shelf.querySelector(".book-card .card-open"));
  });
});
