// @vitest-environment jsdom
// A keyed read gives only the current key's answer: none while a new key loads, whatever order
// the answers come in; a refresh under the same key keeps the answer until the new one, and a
// failure keeps it only for its own key.
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { DomainError, DomainErrorCode } from '../../data';
import { deferred, type Deferred } from '../../test_support/deferred';
import { WithMessages } from '../../test_support/with_messages';
import { useKeyedRead } from './use_keyed_read';

/** A read per request, each answered by hand. */
function answers() {
  const asked: { tab: string; answer: Deferred<string> }[] = [];
  const read = (tab: string) => {
    const answer = deferred<string>();
    asked.push({ tab, answer });
    return answer.promise;
  };
  const last = (tab: string) => [...asked].reverse().find((a) => a.tab === tab)!.answer;
  return { read, last, asked };
}

function renderRead(read: (tab: string) => Promise<string>) {
  return renderHook(({ tab, version }) => useKeyedRead(() => read(tab), [tab], { refresh: [version] }), {
    initialProps: { tab: 'all', version: 0 },
    wrapper: WithMessages,
  });
}

describe('useKeyedRead', () => {
  it("never gives another key's answer, and drops one that comes late", async () => {
    const { read, last } = answers();
    const { result, rerender } = renderRead(read);
    expect(result.current).toMatchObject({ value: null, loading: true, loadError: null });
    await act(async () => last('all').resolve('all rows'));
    expect(result.current).toMatchObject({ value: 'all rows', loading: false });

    rerender({ tab: 'draft', version: 0 });
    expect(result.current).toMatchObject({ value: null, loading: true });
    rerender({ tab: 'posted', version: 0 });
    await act(async () => last('posted').resolve('posted rows'));
    await act(async () => last('draft').resolve('draft rows'));
    expect(result.current).toMatchObject({ value: 'posted rows', loading: false });

    // Back to a key whose answer is the last one held: it shows at once.
    rerender({ tab: 'draft', version: 0 });
    rerender({ tab: 'posted', version: 0 });
    expect(result.current).toMatchObject({ value: 'posted rows', loading: true });
  });

  it('keeps the answer through a refresh of the same key, and a failure only for its own key', async () => {
    const { read, last } = answers();
    const { result, rerender } = renderRead(read);
    await act(async () => last('all').resolve('all rows'));

    rerender({ tab: 'all', version: 1 });
    expect(result.current).toMatchObject({ value: 'all rows', loading: true });
    await act(async () => last('all').reject(new DomainError(DomainErrorCode.VALIDATION, 'Disk is busy')));
    expect(result.current).toMatchObject({ value: 'all rows', loading: false, loadError: 'Disk is busy' });

    act(() => result.current.retry());
    expect(result.current).toMatchObject({ value: 'all rows', loading: true, loadError: null });
    await act(async () => last('all').resolve('all rows again'));
    expect(result.current).toMatchObject({ value: 'all rows again', loading: false, loadError: null });

    rerender({ tab: 'draft', version: 1 });
    await act(async () => last('draft').reject(new DomainError(DomainErrorCode.VALIDATION, 'Disk is busy')));
    expect(result.current).toMatchObject({ value: null, loading: false, loadError: 'Disk is busy' });
  });

  it('waits for the key to settle before reading when asked to', async () => {
    const { read, asked } = answers();
    const { rerender } = renderHook(({ tab }) => useKeyedRead(() => read(tab), [tab], { delayMs: 20 }), {
      initialProps: { tab: 'p' },
      wrapper: WithMessages,
    });
    rerender({ tab: 'pa' });
    rerender({ tab: 'pan' });
    await act(() => new Promise((done) => setTimeout(done, 60)));
    expect(asked.map((a) => a.tab)).toEqual(['pan']);
  });
});
