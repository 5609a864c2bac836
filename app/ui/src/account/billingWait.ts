// Waiting for a payment made in the browser: the account is asked for every few seconds and
// whenever the window gets the focus, until its plan differs from the one the wait started
// with, or until the wait runs out or is ended.
import { appApi, type Account } from "../api";

export const pollSeconds = 3;
export const longestWaitMinutes = 15;

/** The account's plan as JSON text; the text of null when there is no account or no plan. */
export function planKey(account: Account | null | undefined): string {
  return JSON.stringify(account?.plan ?? null);
}

export interface BillingWaitOptions {
  /** Each account answer while the wait runs; the owner makes it the page's account. */
  onAccount(account: Account | null): void;
  /** Called once each time a running wait ends, for whatever reason. */
  onEnd(): void;
  /** Where the account comes from; the native command unless a test gives another. */
  account?: () => Promise<Account | null>;
  /** The window whose focus asks at once. */
  target?: Pick<Window, "addEventListener" | "removeEventListener">;
}

export class BillingWait {
  private current: string | null = null;
  /** Counts the waits, so that an answer to an ended one is dropped. */
  private round = 0;
  private poll: ReturnType<typeof setInterval> | undefined;
  private limit: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly options: BillingWaitOptions) {}

  /** The reference plan key of the running wait, or null while none runs. */
  get reference(): string | null {
    return this.current;
  }

  /** Starts a wait; while one runs with the same reference this changes nothing. */
  start(reference: string): void {
    if (this.current === reference) return;
    if (this.current !== null) this.end();
    this.current = reference;
    this.poll = setInterval(this.ask, pollSeconds * 1000);
    this.limit = setTimeout(() => this.end(), longestWaitMinutes * 60 * 1000);
    this.target().addEventListener("focus", this.ask);
  }

  /** Ends the running wait: no more polls, and answers still on their way are dropped. */
  end(): void {
    if (this.current === null) return;
    this.current = null;
    this.round++;
    clearInterval(this.poll);
    clearTimeout(this.limit);
    this.target().removeEventListener("focus", this.ask);
    this.options.onEnd();
  }

  private target() {
    return this.options.target ?? window;
  }

  private readonly ask = (): void => {
    const round = this.round;
    const reference = this.current;
    (this.options.account ?? appApi.account)().then(
      (account) => {
        if (round !== this.round || reference === null) return;
        this.options.onAccount(account);
        if (planKey(account) !== reference) this.end();
      },
      () => undefined,
    );
  };
}
