import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BookCard, type CardActions } from "./BookCard";
import { makeBook } from "./testing";

const drawn = vi.hoisted(() => ({ count: 0 }));
vi.mock("./CoverArt", () => ({
  CoverArt: () => {
    drawn.count++;
    return null;
  },
  authorsText: () => "",
}));

afterEach(cleanup);

describe("BookCard drawing", () => {
  it("is drawn again only when one of its own inputs changes", () => {
    const actions = {} as CardActions;
    const props = { book: makeBook({ id: 1 }), selected: false, checked: false, selecting: false, row: false, seriesField: null, busy: false, actions };
    const { rerender } = render(<BookCard {...props} />);
    rerender(<BookCard {...props} />);
    rerender(<BookCard {...{ ...props }} />);
    expect(drawn.count).toBe(1);
    rerender(<BookCard {...props} checked />);
    expect(drawn.count).toBe(2);
    rerender(<BookCard {...props} checked book={{ ...props.book, starred: true }} />);
    expect(drawn.count).toBe(3);
  });
});
