export interface CupsFixture {
  dir: string;
  /** The scheduler's socket: give it to the host as `cupsServer`. */
  socket: string;
  /** What a client needs besides no LPDEST/PRINTER: CUPS_SERVER, and lpoptions folders of its own. */
  env: Record<string, string>;
  addQueue(name: string): void;
  setDefault(name: string): void;
  capturePath(queue: string): string;
  /** The bytes of every job the queue has finished, in order. */
  captured(queue: string): Buffer;
  /** The title of every job the queue has finished, in order. */
  titles(queue: string): string[];
  waitForJobs(queue: string, count: number, patienceMs?: number): Promise<void>;
  /** Stops the scheduler by its process id and removes its folder; safe to call twice. */
  stop(): void;
}
/** Why the private scheduler cannot run on this machine, or null when it can. */
export function cupsFixtureUnavailable(): string | null;
export function startCupsFixture(options?: { queues?: string[]; defaultQueue?: string }): Promise<CupsFixture>;
