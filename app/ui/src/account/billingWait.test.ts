import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Account } from "../api";
import { BillingWait, planKey } from "./billingWait";
import { makeAccount, paid } from "./testing";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setUp(answers: (() => Promise<Account | null>)[]) {
  const target = new EventTarget();
  const account = vi.fn(() => (answers.shift() ?? (() => Promise.resolve(makeAccount())))());
  const seen: (Account | null)[] = [];
  const onEnd = vi.fn();
  const wait = new BillingWait({ onAccount: (a) => seen.push(a), onEnd, account, target: target as unknown as Window });
  return { wait, account, seen, onEnd, focus: () => target.dispatchEvent(new Event("focus")) };
}

const unpaid = () => Promise.resolve(makeAccount());

describe("planKey", () => {
  it.each([
    [undefined, "null"],
    [null, "null"],
    [makeAccount(), "null"],
    [makeAccount({ plan: paid }), JSON.stringify(paid)],
  ])("of %j is %s", (account, key) => expect(planKey(account)).toBe(key));
});

describe("BillingWait", () => {
  it("asks every 3 seconds from its start and on each focus, until the plan changes", async () => {
    const { wait, account, seen, onEnd, focus } = setUp([unpaid, unpaid, () => Promise.resolve(makeAccount({ plan: paid }))]);
    wait.start(planKey(null));
    await vi.advanceTimersByTimeAsync(2999);
    expect(account).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(account).toHaveBeenCalledTimes(1);
    focus();
    await vi.advanceTimersByTimeAsync(0);
    expect(account).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(3000);
    expect(seen.map((a) => a?.plan ?? null)).toEqual([null, null, paid]);
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(wait.reference).toBeNull();
    focus();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(account).toHaveBeenCalledTimes(3);
  });

  it("ends with a change of until, ends or late against the plan it started with", async () => {
    for (const changed of [{ ...paid, until: paid.until + 1 }, { ...paid, ends: true }, { ...paid, late: true }]) {
      const { wait, onEnd } = setUp([() => Promise.resolve(makeAccount({ plan: paid })), () => Promise.resolve(makeAccount({ plan: changed }))]);
      wait.start(planKey(makeAccount({ plan: paid })));
      await vi.advanceTimersByTimeAsync(3000);
      expect(onEnd).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(3000);
      expect(onEnd).toHaveBeenCalledTimes(1);
    }
  });

  it("ends by itself after 15 minutes; a start with the same key does not restart them", async () => {
    const { wait, account, onEnd } = setUp([]);
    wait.start("null");
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    wait.start("null");
    expect(wait.reference).toBe("null");
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(wait.reference).toBeNull();
    const asked = account.mock.calls.length;
    expect(asked).toBe(300);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(account).toHaveBeenCalledTimes(asked);
  });

  it("drops an answer that arrives after the end, and ignores failed polls", async () => {
    let answer!: (a: Account) => void;
    const { wait, seen, onEnd } = setUp([
      () => Promise.reject("offline"),
      () => new Promise<Account>((resolve) => (answer = resolve)),
    ]);
    wait.start("null");
    await vi.advanceTimersByTimeAsync(3000);
    expect(wait.reference).toBe("null");
    await vi.advanceTimersByTimeAsync(3000);
    wait.end();
    answer(makeAccount({ plan: paid }));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([]);
    expect(onEnd).toHaveBeenCalledTimes(1);
    wait.end();
    expect(onEnd).toHaveBeenCalledTimes(1);
  });
});
