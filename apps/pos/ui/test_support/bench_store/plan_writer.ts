// Sends generated rows in large plans: thousands of steps per db_batch, so that hundreds of
// thousands of rows cost a few hundred transactions, with the next plan built while the host
// applies the one before. A failed plan fails the next add or the flush. It counts the rows it
// inserts per table (number upserts aside), which a store's manifest records.
//
// Building a plan is synchronous work between awaits that resolve at once, so on its own it never
// gives Node's event loop a turn, and the plan before it, a body of many megabytes, stops moving
// to the host meanwhile. The host gives a body up when it stalls for seconds, so the writer gives
// the loop a turn whenever it has worked a short while without one.
import { runPlan, type PlanRunner, type PlanStep } from '../../data';

const INSERT_INTO = /^\s*insert into "?(\w+)"?/i;
const ON_CONFLICT = /\bon conflict\b/i;
/** The longest the writer's caller works without the event loop getting a turn. */
export const TURN_AFTER_MS = 50;

const loopTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

export class PlanWriter {
  private steps: PlanStep[] = [];
  private sending: Promise<unknown> = Promise.resolve();
  private sent = 0;
  private lastTurn = performance.now();
  /** Rows inserted per table by the steps added so far. */
  readonly inserted = new Map<string, number>();

  constructor(
    private readonly driver: PlanRunner,
    private readonly stepsPerPlan = 5_000,
  ) {}

  /** Steps written so far, queued ones included. */
  get count(): number {
    return this.sent + this.steps.length;
  }

  async add(...steps: PlanStep[]): Promise<void> {
    for (const step of steps) {
      const table = INSERT_INTO.exec(step.sql)?.[1];
      if (table !== undefined && !ON_CONFLICT.test(step.sql)) this.inserted.set(table, (this.inserted.get(table) ?? 0) + 1);
    }
    this.steps.push(...steps);
    if (this.steps.length >= this.stepsPerPlan) await this.send();
    else if (performance.now() - this.lastTurn >= TURN_AFTER_MS) {
      await loopTurn();
      this.lastTurn = performance.now();
    }
  }

  /** Sends what is queued and waits until every plan is applied. */
  async flush(): Promise<void> {
    await this.send();
    await this.sending;
  }

  private async send(): Promise<void> {
    await this.sending;
    // Waiting for the plan before gave the loop its turns.
    this.lastTurn = performance.now();
    const plan = this.steps;
    this.steps = [];
    this.sent += plan.length;
    const sending = runPlan(this.driver, plan);
    // Awaited by the next send or the flush; until then its failure is not an unhandled one.
    sending.catch(() => {});
    this.sending = sending;
  }
}
