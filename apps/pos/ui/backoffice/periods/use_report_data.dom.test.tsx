// @vitest-environment jsdom
// The report loader keeps only the latest run's answer while the screen is shown, and turns a
// failure into the screen's error text.
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { DomainError, DomainErrorCode } from '../../data';
import { useReportData } from './use_report_data';
import { deferred } from '../../test_support/deferred';


describe('useReportData', () => {
  it('drops a superseded answer and reports a failure as text, keeping the last data', async () => {
    const runs = [deferred<string>(), deferred<string>(), deferred<string>()];
    const { result, rerender } = renderHook(({ day }) => useReportData(() => runs[day].promise, [day]), { initialProps: { day: 0 } });
    expect(result.current).toEqual({ data: null, error: null, loading: true });

    rerender({ day: 1 });
    await act(async () => runs[1].resolve('Tuesday'));
    await act(async () => runs[0].resolve('Monday'));
    expect(result.current).toEqual({ data: 'Tuesday', error: null, loading: false });

    rerender({ day: 2 });
    expect(result.current.loading).toBe(true);
    await act(async () => runs[2].reject(new DomainError(DomainErrorCode.VALIDATION, 'Choose a period')));
    expect(result.current).toEqual({ data: 'Tuesday', error: 'Choose a period', loading: false });
  });
});
