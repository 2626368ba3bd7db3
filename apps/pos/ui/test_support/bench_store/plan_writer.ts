// Sends generated rows in large plans: thousands of steps per db_batch, so that hundreds of
// thousands of rows cost a few hundred transactions, with the next plan built while the host
// applies the one before. A failed plan fails the next add or the flush.
import { runPlan, type PlanRunner, type PlanStep } from '../../data';

export class PlanWriter {
  private steps: PlanStep[] = [];
  private sending: Promise<unknown> = Promise.resolve();
  private sent = 0;

  constructor(
    private readonly driver: PlanRunner,
    private readonly stepsPerPlan = 5_000,
  ) {}

  /** Steps written so far, queued ones included. */
  get count(): number {
    return this.sent + this.steps.length;
  }

  async add(...steps: PlanStep[]): Promise<void> {
    this.steps.push(...steps);
    if (this.steps.length >= this.stepsPerPlan) await this.send();
  }

  /** Sends what is queued and waits until every plan is applied. */
  async flush(): Promise<void> {
    await this.send();
    await this.sending;
  }

  private async send(): Promise<void> {
    await this.sending;
    const plan = this.steps;
    this.steps = [];
    this.sent += plan.length;
    const sending = runPlan(this.driver, plan);
    // Awaited by the next send or the flush; until then its failure is not an unhandled one.
    sending.catch(() => {});
    this.sending = sending;
  }
}
