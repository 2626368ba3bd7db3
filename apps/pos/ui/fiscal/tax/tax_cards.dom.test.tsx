// @vitest-environment jsdom
// The Tax page's cards over held services and commands: switching on with the NTN saved first and
// each failure where it belongs, a cancelled approval that does nothing, and the needs-check rows'
// actions with their refusals; an empty queue as the status card shows it, and what holds the
// sender back.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ApprovalCancelledError } from '../../auth';
import { DomainError, GuardFailedError, nativeCommands, type DomainContext } from '../../data';
import { messages } from '../../i18n/i18n';
import { useAppStore } from '../../kit/store/app_store';
import type { SessionUser } from '../../kit/store/session_user';
import type { StoreSettings } from '../../kit/store/store_settings';
import { cloudStatus } from '../../test_support/cloud_status';
import { useFiscalCounts, useFiscalSender, useFiscalSettings } from '../fiscal_hooks';
import { listFiscalSubmissions, type FiscalCounts, type FiscalSubmissionRow } from '../fiscal_queue';
import { enableFiscalReporting } from '../fiscal_settings_writes';
import { listProductsMissingPct } from '../missing_pct';
import { fillPctCodes } from '../../stock';
import { toast } from 'sonner';
import { EnableCard } from './EnableCard';
import { MissingPctCard } from './MissingPctCard';
import { StatusCard } from './StatusCard';
import type { TaxPageParts } from './tax_page_parts';

const requestApproval = vi.fn();
vi.mock('../../auth', async (original) => ({ ...(await original<typeof import('../../auth')>()), useOwnerApproval: () => requestApproval }));
vi.mock('../fiscal_hooks', async (original) => ({
  ...(await original<typeof import('../fiscal_hooks')>()),
  useFiscalSettings: vi.fn(),
  useFiscalCounts: vi.fn(),
  useFiscalSender: vi.fn(),
}));
vi.mock('../fiscal_settings_writes', async (original) => ({ ...(await original<typeof import('../fiscal_settings_writes')>()), enableFiscalReporting: vi.fn() }));
vi.mock('../fiscal_queue', async (original) => ({ ...(await original<typeof import('../fiscal_queue')>()), listFiscalSubmissions: vi.fn() }));
vi.mock('../missing_pct', async (original) => ({ ...(await original<typeof import('../missing_pct')>()), listProductsMissingPct: vi.fn() }));
vi.mock('../../stock', async (original) => ({ ...(await original<typeof import('../../stock')>()), fillPctCodes: vi.fn() }));
// The edit link's address as a plain link; the router itself is the frame's.
vi.mock('@tanstack/react-router', () => ({
  Link: ({ to, search, children, className }: { to: string; search?: { q: string }; children: ReactNode; className?: string }) => (
    <a href={`${to}?q=${encodeURIComponent(search?.q ?? '')}`} className={className}>
      {children}
    </a>
  ),
}));
vi.mock('sonner', () => ({ toast: { success: vi.fn(), error: vi.fn(), info: vi.fn() } }));

const t = (key: string, args?: Record<string, unknown>) => messages.t(key, args) as string;
const owner = { id: 'owner-1', role: 'owner', name: 'Amna' } as SessionUser;
const ctx = { storeId: 's-1' } as DomainContext;
const storeRow = (ntn: string) => ({ ntn, address: '12 Mall Road', phone: '042-1234567', storeName: 'Shifa', logo: null }) as unknown as StoreSettings;

let calls: string[];

beforeEach(() => {
  vi.clearAllMocks();
  calls = [];
  requestApproval.mockReset().mockImplementation(async ({ action }: { action: string }) => {
    calls.push(`approval ${action}`);
    return owner;
  });
  useAppStore.setState({ ctx, session: owner, store: storeRow('') });
  vi.mocked(useFiscalSettings).mockReturnValue({ settings: { authority: null, goLiveAt: null, printWaitSeconds: 3, serviceFee: false }, settled: true, refresh: vi.fn() });
  vi.mocked(useFiscalSender).mockReturnValue(null);
  vi.spyOn(nativeCommands, 'cloudStatus').mockImplementation(async () => {
    calls.push('cloud_status');
    return cloudStatus({ linked: false, state: 'hidden' });
  });
  vi.spyOn(nativeCommands, 'cloudLink').mockImplementation(async () => {
    calls.push('cloud_link');
    return cloudStatus();
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useAppStore.setState({ ctx: null, session: null });
});

function enableCard(parts: TaxPageParts, onSwitched = vi.fn()) {
  render(
    <I18nextProvider i18n={messages}>
      <EnableCard parts={parts} onSwitched={onSwitched} />
    </I18nextProvider>,
  );
  return onSwitched;
}

const savingParts = (): TaxPageParts => ({
  saveStoreDetails: vi.fn(async (_ctx, _user, details) => {
    calls.push(`save ntn ${details.ntn}`);
    return storeRow(details.ntn);
  }),
});

async function submit() {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: t('fiscal.enable.enable') }));
  });
}

describe('EnableCard', () => {
  it('saves a new NTN, switches on, links the PC to the cloud, then tells the page', async () => {
    vi.mocked(enableFiscalReporting).mockImplementation(async (_ctx, user, input) => {
      calls.push(`enable ${user.id} ${input.authority} ${typeof input.goLiveAt}`);
    });
    const onSwitched = enableCard(savingParts());
    fireEvent.change(screen.getByLabelText(t('fiscal.enable.ntn')), { target: { value: ' 1234567-8 ' } });
    await submit();
    expect(calls).toEqual(['approval fiscal.enabled', 'save ntn 1234567-8', 'enable owner-1 fbr number', 'cloud_status', 'cloud_link']);
    expect(onSwitched).toHaveBeenCalledOnce();
    expect(useAppStore.getState().store?.ntn).toBe('1234567-8');
  });

  it.each([
    {
      name: 'a blank NTN with none stored: the refusal under the NTN field, nothing saved',
      ntn: '  ',
      failure: new DomainError('VALIDATION', 'Enter the shop’s NTN before switching on FBR reporting', { fieldErrors: { ntn: ['Enter the shop’s NTN'] } }),
      saved: [],
      underNtn: 'Enter the shop’s NTN',
      underForm: null,
    },
    {
      name: 'a new NTN, then switching on fails: the NTN stays saved, the error under the form',
      ntn: '7654321-0',
      failure: new GuardFailedError(0, 1, 0),
      saved: ['save ntn 7654321-0'],
      underNtn: null,
      underForm: t('errors.GUARD_FAILED'),
    },
  ])('$name', async ({ ntn, failure, saved, underNtn, underForm }) => {
    vi.mocked(enableFiscalReporting).mockRejectedValue(failure);
    const parts = savingParts();
    const onSwitched = enableCard(parts);
    fireEvent.change(screen.getByLabelText(t('fiscal.enable.ntn')), { target: { value: ntn } });
    await submit();
    expect(calls.filter((c) => c.startsWith('save'))).toEqual(saved);
    expect(calls).not.toContain('cloud_status');
    expect(onSwitched).not.toHaveBeenCalled();
    const field = screen.getByLabelText(t('fiscal.enable.ntn'));
    expect(field.getAttribute('aria-invalid')).toBe(String(underNtn !== null));
    if (underNtn !== null) expect(document.getElementById('fiscal-ntn-error')?.textContent).toBe(underNtn);
    const alerts = screen.queryAllByRole('alert').map((a) => a.textContent);
    if (underForm !== null) expect(alerts).toContain(underForm);
  });

  it('asks nothing without a go-live time, and does nothing when the approval is cancelled', async () => {
    useAppStore.setState({ store: storeRow('1234567-8') });
    const parts = savingParts();
    enableCard(parts);
    expect((screen.getByLabelText(t('fiscal.enable.ntn')) as HTMLInputElement).value).toBe('1234567-8');
    fireEvent.change(screen.getByLabelText(t('fiscal.enable.goLive')), { target: { value: '' } });
    await submit();
    expect(screen.getByText('Choose a go-live time')).toBeTruthy();
    expect(requestApproval).not.toHaveBeenCalled();

    fireEvent.change(screen.getByLabelText(t('fiscal.enable.goLive')), { target: { value: '2026-12-14T10:00' } });
    requestApproval.mockRejectedValue(new ApprovalCancelledError());
    await submit();
    expect(enableFiscalReporting).not.toHaveBeenCalled();
    expect(parts.saveStoreDetails).not.toHaveBeenCalled();
    expect(screen.queryAllByRole('alert')).toEqual([]);
  });
});

describe('StatusCard', () => {
  const zero: FiscalCounts = { queued: 0, sending: 0, accepted: 0, rejected: 0, needs_check: 0, before_go_live: 0, oldestQueuedAt: null };
  const row = (id: string): FiscalSubmissionRow => ({
    id,
    docType: 'sale',
    docId: id.slice(5),
    docNo: `INV-${id.slice(5)}`,
    deviceId: null,
    deviceName: null,
    status: 'needs_check',
    fiscalInvoiceNo: null,
    attempts: 1,
    lastErrorCode: null,
    lastErrorMessage: null,
    createdAt: Date.UTC(2026, 11, 14, 8),
    answeredAt: null,
  });
  const refresh = vi.fn();

  async function showCard(counts: FiscalCounts, needsCheck: FiscalSubmissionRow[]) {
    vi.mocked(useFiscalCounts).mockReturnValue({ counts, refresh });
    vi.mocked(listFiscalSubmissions).mockImplementation(async (_ctx, { status }) => (status === 'needs_check' ? needsCheck : []));
    await act(async () => {
      render(
        <I18nextProvider i18n={messages}>
          <StatusCard />
        </I18nextProvider>,
      );
    });
  }

  it('shows an empty store as six zero chips, never sent, and three empty sections', async () => {
    await showCard(zero, []);
    for (const status of ['queued', 'sending', 'accepted', 'rejected', 'needs_check', 'before_go_live']) {
      expect(document.querySelector(`[data-status="${status}"]`)?.textContent).toMatch(/: 0$/);
    }
    expect(screen.getByText(`${t('fiscal.status.lastSuccess')}: ${t('fiscal.status.never')}`)).toBeTruthy();
    expect(screen.getAllByText(t('fiscal.status.empty'))).toHaveLength(3);
    expect(screen.queryAllByRole('alert')).toEqual([]);
  });

  it.each([
    { name: 'nothing held back', sender: { checkingConnection: false, unreportable: 0 }, alerts: [] },
    {
      name: 'a connection being checked',
      sender: { checkingConnection: true, unreportable: 0 },
      alerts: ['Checking the connection with FBR. Sales wait in the queue until it answers.'],
    },
    {
      name: 'one sale that cannot be reported',
      sender: { checkingConnection: false, unreportable: 1 },
      alerts: ['1 sale cannot be reported: its lines are missing or too many. It stays in the queue and is not sent.'],
    },
    {
      name: 'both, with twenty sales',
      sender: { checkingConnection: true, unreportable: 20 },
      alerts: [
        'Checking the connection with FBR. Sales wait in the queue until it answers.',
        '20 sales cannot be reported: their lines are missing or too many. They stay in the queue and are not sent.',
      ],
    },
  ])('says what holds the sender back: $name', async ({ sender, alerts }) => {
    vi.mocked(useFiscalSender).mockReturnValue(sender);
    await showCard(zero, []);
    expect(screen.queryAllByRole('alert').map((a) => a.textContent)).toEqual(alerts);
  });

  it('records a typed number or sends again with the approver, shows refusals in words and reads the lists again', async () => {
    await showCard({ ...zero, needs_check: 2 }, [row('sale:a'), row('sale:b')]);
    const marked = vi.spyOn(nativeCommands, 'fiscalMarkAccepted');
    const resent = vi.spyOn(nativeCommands, 'fiscalResend');
    const rowA = within(document.querySelector('[data-row="sale:a"]') as HTMLElement);
    const rowB = within(document.querySelector('[data-row="sale:b"]') as HTMLElement);
    const readsBefore = vi.mocked(listFiscalSubmissions).mock.calls.length;

    fireEvent.change(rowA.getByLabelText(t('fiscal.status.number')), { target: { value: '   ' } });
    await act(async () => fireEvent.click(rowA.getByRole('button', { name: t('fiscal.status.fbrHasIt') })));
    expect(requestApproval).not.toHaveBeenCalled();
    expect(marked).not.toHaveBeenCalled();

    marked.mockRejectedValue({ code: 'MAIN_PC_ONLY', message: 'This is done on the main PC' });
    fireEvent.change(rowA.getByLabelText(t('fiscal.status.number')), { target: { value: ' FBR-77 ' } });
    await act(async () => fireEvent.click(rowA.getByRole('button', { name: t('fiscal.status.fbrHasIt') })));
    expect(requestApproval).toHaveBeenLastCalledWith({ action: 'fiscal.mark_accepted', details: { id: 'sale:a' } });
    expect(marked).toHaveBeenCalledWith('sale:a', 'FBR-77', 'owner-1');
    expect(screen.getByText('This can only be done on the main PC.')).toBeTruthy();
    expect(vi.mocked(listFiscalSubmissions).mock.calls.length).toBe(readsBefore + 4);
    expect(refresh).toHaveBeenCalledOnce();

    resent.mockRejectedValue({ code: 'FISCAL_BAD_STATE', message: 'this fiscal submission is not in a state that allows this action' });
    await act(async () => fireEvent.click(rowB.getByRole('button', { name: t('fiscal.status.sendAgain') })));
    expect(requestApproval).toHaveBeenLastCalledWith({ action: 'fiscal.resend', details: { id: 'sale:b' } });
    expect(resent).toHaveBeenCalledWith('sale:b', 'owner-1');
    expect(screen.getByText(t('errors.generic'))).toBeTruthy();
    expect(vi.mocked(listFiscalSubmissions).mock.calls.length).toBe(readsBefore + 8);

    // A cancelled approval sends nothing and reads nothing again.
    requestApproval.mockRejectedValue(new ApprovalCancelledError());
    await act(async () => fireEvent.click(rowB.getByRole('button', { name: t('fiscal.status.sendAgain') })));
    expect(resent).toHaveBeenCalledOnce();
    expect(vi.mocked(listFiscalSubmissions).mock.calls.length).toBe(readsBefore + 8);
  });
});

describe('MissingPctCard', () => {
  it('shows names as text, fills one suggestion with the approver and reads the list again', async () => {
    const hostile = '<img src=x onerror=alert(1)>';
    vi.mocked(listProductsMissingPct).mockResolvedValue([
      { id: 'p-1', name: hostile, strength: '', lastSoldAt: null, suggestion: { code: '96190020', salts: '', from: 'name' } },
      { id: 'p-2', name: 'Zyrofen Syrup', strength: '120ml', lastSoldAt: null, suggestion: null },
    ]);
    vi.mocked(fillPctCodes).mockResolvedValue(1);
    await act(async () => {
      render(
        <I18nextProvider i18n={messages}>
          <MissingPctCard />
        </I18nextProvider>,
      );
    });
    expect(screen.getByText(hostile)).toBeTruthy();
    expect(document.querySelector('img')).toBeNull();
    expect(screen.getByText(t('fiscal.missingPct.noSuggestion'))).toBeTruthy();
    expect(screen.getByText('Zyrofen Syrup 120ml')).toBeTruthy();
    expect(screen.getAllByRole('link', { name: t('fiscal.missingPct.edit') }).map((a) => a.getAttribute('href'))).toEqual([
      `/app/inventory?q=${encodeURIComponent(hostile)}`,
      '/app/inventory?q=Zyrofen%20Syrup',
    ]);
    expect(screen.getByText(`Suggested 96190020 (${t('fiscal.pctGuide.codes.96190020.title')}), ${t('fiscal.product.fromName')}`)).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: `Use 96190020 for ${hostile}` })));
    expect(requestApproval).toHaveBeenCalledWith({ action: 'fiscal.pct_filled' });
    expect(fillPctCodes).toHaveBeenCalledWith(ctx, owner, { productIds: ['p-1'] });
    expect(toast.success).toHaveBeenCalledWith('1 product filled.');
    expect(listProductsMissingPct).toHaveBeenCalledTimes(2);
  });
});
