// Counts the page's rounds of native calls: a call is held until the page has sent all it can
// without an answer, then the held calls go to the program together and their answers come
// back together. A round is what the page asks before it must wait; how many rounds a piece of
// work takes does not depend on how fast the program answers.
import { httpTransport, setTransport, type Transport } from '../data/native';

export interface CallRounds {
  /** Each round's calls, sorted: the command, or for db_query the first word of its SQL. */
  rounds: string[][];
  /** Puts the page's own channel back. */
  stop(): void;
}

export function countCallRounds(token: string): CallRounds {
  const real = httpTransport(token, globalThis.fetch);
  const rounds: string[][] = [];
  let held: { command: string; args: Record<string, unknown>; settle: (answer: ReturnType<Transport>) => void }[] = [];
  const release = async () => {
    const round = held;
    held = [];
    rounds.push(round.map((c) => (c.command === 'db_query' ? String(c.args.sql).split(/\s/)[0] : c.command)).sort());
    const answers = await Promise.allSettled(round.map((c) => real(c.command, c.args)));
    answers.forEach((a, i) => round[i].settle(a.status === 'fulfilled' ? Promise.resolve(a.value) : Promise.reject(a.reason)));
  };
  setTransport(
    (command, args) =>
      new Promise((resolve) => {
        // Released once the page has run everything it can: timers come after every promise callback.
        if (held.length === 0) setTimeout(() => void release(), 0);
        held.push({ command, args, settle: resolve });
      }),
  );
  return { rounds, stop: () => setTransport(null) };
}
