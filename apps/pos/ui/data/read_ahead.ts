// Reads sent before their answer is needed. A service whose checks run in a fixed order, each
// with its own read, sends the reads together and takes their answers in that order: a refusal
// is raised where its check stands, as if the reads had been made one after another, and a read
// whose answer is never taken (an earlier check refused) is dropped with whatever it met. Only
// for reads: a write started ahead would happen even when an earlier check refuses.

/** Starts `read` now; the function it answers gives its value, or throws its failure, when called. */
export function readAhead<T>(read: Promise<T>): () => Promise<T> {
  const settled = read.then(
    (value) => ({ ok: true as const, value }),
    (failure: unknown) => ({ ok: false as const, failure }),
  );
  return async () => {
    const outcome = await settled;
    if (!outcome.ok) throw outcome.failure;
    return outcome.value;
  };
}
