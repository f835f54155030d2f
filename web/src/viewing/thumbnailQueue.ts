/**
 * Asks for page thumbnails a few at a time. Requests that are still waiting when their rows have
 * scrolled out of view are dropped, so flinging through a long document does not queue work for
 * every page it passed.
 */
export class ThumbnailQueue {
  private waiting: number[] = [];
  private running = 0;
  private wanted = new Set<number>();

  constructor(
    private readonly make: (page: number) => Promise<void>,
    private readonly concurrency = 2,
  ) {}

  /** Replaces the wanted pages (in order of preference) and starts work. */
  want(pages: readonly number[], skip: (page: number) => boolean): void {
    this.wanted = new Set(pages);
    const queued = new Set(this.waiting);
    this.waiting = this.waiting.filter((page) => this.wanted.has(page));
    for (const page of pages) if (!queued.has(page) && !skip(page)) this.waiting.push(page);
    this.pump();
  }

  clear(): void {
    this.waiting = [];
    this.wanted.clear();
  }

  private pump(): void {
    while (this.running < this.concurrency && this.waiting.length > 0) {
      const page = this.waiting.shift() as number;
      this.running += 1;
      void this.make(page).finally(() => {
        this.running -= 1;
        this.pump();
      });
    }
  }
}

/** Rows whose thumbnails are requested: the rendered rows and two more below. */
export function thumbnailRows(start: number, stop: number, count: number): number[] {
  const rows: number[] = [];
  for (let row = Math.max(0, start); row <= Math.min(stop + 2, count - 1); row += 1) rows.push(row);
  return rows;
}
