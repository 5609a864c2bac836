// Prepared chapter documents, one preparation per chapter and reader: a move to a chapter
// that is being prepared in the background waits for that same preparation, and a failed
// preparation is forgotten so the chapter can be tried again.

export class ChapterCache {
  private readonly prepared = new Map<number, Promise<string>>();

  constructor(private readonly prepare: (chapter: number) => Promise<string>) {}

  get(chapter: number): Promise<string> {
    let pending = this.prepared.get(chapter);
    if (pending === undefined) {
      pending = this.prepare(chapter);
      this.prepared.set(chapter, pending);
      pending.catch(() => {
        if (this.prepared.get(chapter) === pending) this.prepared.delete(chapter);
      });
    }
    return pending;
  }

  /** Starts preparing a chapter without waiting for it; a failure is left for the next get. */
  prefetch(chapter: number): void {
    this.get(chapter).catch(() => undefined);
  }
}
