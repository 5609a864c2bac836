// One chain of pending work: each piece starts when everything appended before it has
// finished, so the native side receives library changes one after another in the order the
// user made them. A failure is handed back to whoever appended the work; the chain goes on.

export class CommandQueue {
  private tail: Promise<unknown> = Promise.resolve();

  /** Appends work; the promise settles with the work's own result or failure. */
  enqueue<T>(work: () => Promise<T>): Promise<T> {
    const run = this.tail.then(work);
    this.tail = run.catch(() => undefined);
    return run;
  }

  /** Resolves once the chain has run out, including work appended while waiting. */
  async whenEmpty(): Promise<void> {
    let seen: Promise<unknown>;
    do {
      seen = this.tail;
      await seen;
    } while (seen !== this.tail);
  }
}
