// What holds the fiscal sender back, as the main PC's `fiscal_token_status` tells it: waiting
// for the relay's status before it sends, and queued documents it cannot report (their lines
// or products are missing). A counter is refused the command, and an older answer lacks both
// members: each reads as "nothing held back".
import { nativeCommands } from '../data';

export interface FiscalSender {
  checkingConnection: boolean;
  unreportable: number;
}

export function fiscalSenderOf(answer: unknown): FiscalSender {
  const a = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
  const count = a.unreportable;
  return {
    checkingConnection: a.checkingConnection === true,
    unreportable: typeof count === 'number' && Number.isInteger(count) && count > 0 ? count : 0,
  };
}

/** The sender's state; a failed call is an error, so that a poll keeps its last answer. */
export async function readFiscalSender(): Promise<FiscalSender> {
  return fiscalSenderOf(await nativeCommands.fiscalTokenStatus());
}
