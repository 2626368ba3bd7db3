// @vitest-environment jsdom
// The report loader keeps only the latest run's answer while the screen is shown, never shows
// another day's data, and turns a failure into the screen's error text.
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { DomainError, DomainErrorCode } from '../../data';
import { useReportData } from './use_report_data';
import { deferred } from '../../test_support/deferred';

describe('useReportData', () => {
  it("drops a superseded answer and reports a failure as text, never with another day's data", async () => {
    const runs = [deferred<string>(), deferred<string>(), deferred<string>()];
    const { result, rerender } = renderHook(({ day }) => useReportData(() => runs[day].promise, [day]), { initialProps: { day: 0 } });
    expect(result.current).toMatchObject({ data: null, error: null, loading: true });

    rerender({ day: 1 });
    await act(async () => runs[1].resolve('Tuesday'));
    await act(async () => runs[0].resolve('Monday'));
    expect(result.current).toMatchObject({ data: 'Tuesday', error: null, loading: false });

    rerender({ day: 2 });
    expect(result.current).toMatchObject({ data: null, loading: true });
    await act(async () => runs[2].reject(new DomainError(DomainErrorCode.VALIDATION, 'Choose a period')));
    expect(result.current).toMatchObject({ data: null, error: 'Choose a period', loading: false });
  });
});
