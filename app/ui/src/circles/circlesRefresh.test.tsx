// The frame's list of circles for the sidebar: when it is asked for, when it starts over, and
// what the sidebar and the settings show of circles.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { makeAccount, makeServer, mockAccountApi } from "../account/testing";
import { AppFrame } from "../frame/AppFrame";
import { FrameStore } from "../frame/frameStore";
import { fakeApi, memoryStorage, settle } from "../frame/testing";
import { makeCircle, mockCircleApi } from "./testing";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const account = { email: "ida@example.com", plan: null, devices: [] };
const listed = [makeCircle({ id: "c1", name: "The Lunds" }), makeCircle({ id: "c2", kind: "friends", name: "Readers" })];

function frameOver(server: object, circles: () => Promise<unknown> = () => Promise.resolve({ circles: listed })) {
  const { api, calls } = fakeApi({ books: [] }, { account: () => Promise.resolve(account), server: () => Promise.resolve(server), circles });
  const frame = new FrameStore(api, false, () => memoryStorage());
  const asked = () => calls.filter((c) => c === "circles").length;
  return { frame, asked };
}

describe("the frame's circles", () => {
  it.each([
    // case, server description
    ["a server without circles", { name: "Lekta", billing: true, circles: false }],
    ["a server that does not say", { name: "Lekta", billing: true }],
  ])("%s: circles are never asked for", async (_case, server) => {
    vi.useFakeTimers();
    const { frame, asked } = frameOver(server);
    frame.start();
    await vi.advanceTimersByTimeAsync(0);
    frame.openSettings();
    frame.closeSettings();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(asked()).toBe(0);
    expect(frame.getState().circles).toEqual([]);
    frame.dispose();
  });

  it("refreshes every 120 seconds, starts over when the settings open or close, and stops on sign-out", async () => {
    vi.useFakeTimers();
    const { frame, asked } = frameOver({ name: "Lekta", billing: true, circles: true });
    frame.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toBe(1);
    expect(frame.getState().circles.map((c) => c.id)).toEqual(["c1", "c2"]);
    await vi.advanceTimersByTimeAsync(100_000);
    frame.openSettings();
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toBe(2);
    await vi.advanceTimersByTimeAsync(119_000);
    expect(asked()).toBe(2);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(asked()).toBe(3);
    frame.closeSettings();
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toBe(4);
    frame.setAccount(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(frame.getState().circles).toEqual([]);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(asked()).toBe(4);
    frame.dispose();
  });

  it("keeps its list when a refresh fails, and leaves the view of a circle that is gone", async () => {
    vi.useFakeTimers();
    let answer: () => Promise<unknown> = () => Promise.resolve({ circles: listed });
    const { frame } = frameOver({ name: "Lekta", billing: true, circles: true }, () => answer());
    frame.start();
    await vi.advanceTimersByTimeAsync(0);
    frame.chooseView({ kind: "circle", id: "c2", circle: "friends" });
    answer = () => Promise.reject("The server could not be reached: refused");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(frame.getState().circles.map((c) => c.id)).toEqual(["c1", "c2"]);
    expect(frame.getState().view).toEqual({ kind: "circle", id: "c2", circle: "friends" });
    expect(frame.getState().error).toBeNull();
    answer = () => Promise.resolve({ circles: [listed[0]] });
    frame.openSettings();
    frame.closeSettings();
    await vi.advanceTimersByTimeAsync(0);
    expect(frame.getState().view).toEqual({ kind: "all" });
    frame.dispose();
  });
});

describe("circles in the window", () => {
  it.each([
    // case, server's circles, the sidebar's group and the settings block shown
    ["circles on", true, true],
    ["circles off", false, false],
  ])("%s", async (_case, circles, shown) => {
    const api = mockCircleApi({ circles: () => Promise.resolve({ circles: listed, invitations: [] }) });
    mockAccountApi({ account: () => Promise.resolve(makeAccount()) });
    const { frame } = frameOver(makeServer({ billing: false, circles }));
    render(<AppFrame store={frame} />);
    await act(settle);
    const sidebar = screen.getByRole("navigation", { name: "Library" });
    const places = [...sidebar.querySelectorAll(".nav-item")].map((item) => [item.textContent, item.getAttribute("data-cloth")]);
    expect(places[0][0]).toMatch(shown ? /^My books/ : /^All books/);
    expect(places.some(([label, cloth]) => label === "The Lunds" && cloth === "family")).toBe(shown);
    expect(places.some(([label, cloth]) => label === "Readers" && cloth === "friends")).toBe(shown);
    await act(async () => frame.openSettings());
    await act(settle);
    expect(screen.queryByRole("region", { name: "Circles" }) !== null).toBe(shown);
    expect(api.circles).toHaveBeenCalledTimes(shown ? 1 : 0);
  });
});
