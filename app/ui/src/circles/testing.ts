// Circles answers and a mocked command client for the circle screens' tests.
import { vi } from "vitest";
import { appApi } from "../api";
import type { Circle, CircleMember, Invitation } from "./circleFacts";
import type { ShelfAnswer, ShelfBook } from "./shelfFacts";

export const you: CircleMember = { id: "m-you", email: "ida@example.com", you: true, owner: true };
export const ben: CircleMember = { id: "m-ben", email: "ben@example.com" };

export function makeCircle(over: Partial<Circle> = {}): Circle {
  return { id: "c1", kind: "family", name: "The Lunds", owner: true, size: 5, members: [you], invites: [], ...over };
}

export function makeInvitation(over: Partial<Invitation> = {}): Invitation {
  return { id: "i1", kind: "family", name: "The Okafors", from: "ngozi@example.com", members: 3, ...over };
}

type CircleCommands =
  | "circles"
  | "createCircle"
  | "renameCircle"
  | "endCircle"
  | "inviteToCircle"
  | "takeBackInvite"
  | "removeFromCircle"
  | "acceptInvitation"
  | "declineInvitation";

const names: CircleCommands[] = [
  "circles",
  "createCircle",
  "renameCircle",
  "endCircle",
  "inviteToCircle",
  "takeBackInvite",
  "removeFromCircle",
  "acceptInvitation",
  "declineInvitation",
];

/** Replaces the circle commands of `appApi`; each answers what `answers` gives, else null. */
export function mockCircleApi(answers: Partial<Record<CircleCommands, (...args: never[]) => Promise<unknown>>> = {}) {
  const mocks = {} as Record<CircleCommands, ReturnType<typeof vi.fn>>;
  for (const name of names) {
    const answer = answers[name] ?? (() => Promise.resolve(null));
    mocks[name] = vi.spyOn(appApi, name).mockImplementation(answer as never) as unknown as ReturnType<typeof vi.fn>;
  }
  return mocks;
}

export function makeCopy(over: Partial<ShelfBook> = {}): ShelfBook {
  return { key: "k1", owner: "m-ben", title: "Dune", authors: ["Frank Herbert"], series: null, state: "free", until: null, loan: null, cover: null, ...over };
}

export function makeShelf(over: Partial<ShelfAnswer> = {}): ShelfAnswer {
  return {
    id: "c1",
    kind: "family",
    members: [
      { id: "m-you", email: "ida@example.com" },
      { id: "m-ben", email: "ben@example.com" },
      { id: "m-cy", email: "cy@example.com" },
    ],
    mine: [],
    books: [],
    ...over,
  };
}
