// @vitest-environment jsdom
// The frame's screens where timing of user input and late answers can go wrong: the approval
// dialog, the PIN sign-in and the boot screen.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { DomainError, ServiceCallError, type DomainContext } from '../data';
import { messages } from '../i18n/i18n';
import { ApprovalCancelledError, OwnerApprovalProvider, useOwnerApproval, type RequestApproval } from '../auth';
import type { SessionUser } from '../kit/store/session_user';
import { appStore } from '../kit/store/app_store';
import { BootScreen } from './BootScreen';
import { LoginScreen, type LoginServices } from './LoginScreen';
import { deferred } from '../test_support/deferred';

const owner: SessionUser = {
  id: 'o-1',
  name: 'Amna Khan',
  username: 'amna',
  role: 'owner',
  maxDiscountBps: 10_000,
  canTransfers: false,
  autoLockMinutes: null,
  theme: null,
};
const cashier: SessionUser = { ...owner, id: 'c-1', name: 'Sara Ali', username: 'sara', role: 'cashier', maxDiscountBps: 0 };


function show(node: ReactNode) {
  return render(<I18nextProvider i18n={messages}>{node}</I18nextProvider>);
}

const pinField = () => screen.getByLabelText('PIN') as HTMLInputElement;
const type = (value: string) => fireEvent.change(pinField(), { target: { value } });

beforeEach(() => {
  const ctx = { storeId: 's-1', deviceId: '', clock: { now: () => 1_000_000 } } as unknown as DomainContext;
  appStore.setState({ ctx, session: cashier, locked: false, lanMode: 'single', store: null });
});
afterEach(cleanup);

describe('owner approval dialog', () => {
  function Requester({ onRequest }: { onRequest(request: RequestApproval): void }) {
    const request = useOwnerApproval();
    return <button onClick={() => onRequest(request)}>ask</button>;
  }

  it('clears a wrong PIN with its text, submits the fourth digit once, and cancels on Escape', async () => {
    const answers: ReturnType<typeof deferred<SessionUser>>[] = [];
    const approve = vi.fn(() => {
      answers.push(deferred<SessionUser>());
      return answers[answers.length - 1].promise;
    });
    let pending: Promise<SessionUser> | null = null;
    let action = 'catalog.product_created';
    show(
      <OwnerApprovalProvider approve={approve}>
        <Requester onRequest={(request) => (pending = request({ action }))} />
      </OwnerApprovalProvider>,
    );

    fireEvent.click(screen.getByText('ask'));
    expect(screen.getByText('Owner approval needed')).toBeTruthy();
    expect(screen.getByText('Ask the owner to enter their PIN to approve: adding a product')).toBeTruthy();

    type('999');
    expect(approve).not.toHaveBeenCalled();
    type('9999');
    fireEvent.click(screen.getByRole('button', { name: /Approve/ }));
    expect(approve).toHaveBeenCalledTimes(1);
    expect(approve).toHaveBeenCalledWith(expect.anything(), {
      pin: '9999',
      action: 'catalog.product_created',
      requestedBy: 'c-1',
      details: undefined,
    });
    await act(async () => answers[0].reject(new DomainError('INVALID_CREDENTIALS', 'Wrong owner PIN')));
    expect(screen.getByText('Wrong owner PIN')).toBeTruthy();
    expect(pinField().value).toBe('');

    type('1234');
    expect(approve).toHaveBeenCalledTimes(2);
    await act(async () => answers[1].resolve(owner));
    await expect(pending).resolves.toBe(owner);
    expect(screen.queryByText('Owner approval needed')).toBeNull();

    action = 'made.up_action';
    fireEvent.click(screen.getByText('ask'));
    expect(screen.getByText('Ask the owner to enter their PIN to approve: made.up_action')).toBeTruthy();
    fireEvent.keyDown(pinField(), { key: 'Escape' });
    await expect(pending).rejects.toBeInstanceOf(ApprovalCancelledError);
    expect(screen.queryByText('Owner approval needed')).toBeNull();
    expect(approve).toHaveBeenCalledTimes(2);
  });

  it("skips the dialog within the signed-in owner's own grace, except for never-skipped actions", async () => {
    appStore.setState({ session: owner });
    const approve = vi.fn(async () => owner);
    let request!: RequestApproval;
    show(
      <OwnerApprovalProvider approve={approve}>
        <Requester onRequest={(r) => (request = r)} />
      </OwnerApprovalProvider>,
    );
    fireEvent.click(screen.getByText('ask'));
    let first!: Promise<SessionUser>;
    act(() => void (first = request({ action: 'catalog.product_created' })));
    type('1234');
    await act(async () => expect(await first).toBe(owner));

    await expect(request({ action: 'catalog.product_updated' })).resolves.toBe(owner);
    expect(screen.queryByText('Owner approval needed')).toBeNull();
    expect(approve).toHaveBeenCalledTimes(1);

    act(() => void request({ action: 'backup.restore' }).catch(() => {}));
    expect(screen.getByText('Ask the owner to enter their PIN to approve: restoring a backup')).toBeTruthy();
  });

  it('is an error outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => show(<Requester onRequest={() => {}} />)).toThrow('OwnerApprovalProvider is missing');
    vi.restoreAllMocks();
  });
});

describe('PIN sign-in', () => {
  it('signs in on the fourth digit once, remembers the user and goes to "/"', async () => {
    appStore.setState({ session: null });
    const answer = deferred<SessionUser>();
    const services: LoginServices = {
      loadUsers: async () => ({ users: [cashier, owner], assigned: false }),
      signInWithPin: vi.fn(() => answer.promise),
      signInWithPassword: vi.fn(),
    };
    const navigate = vi.fn();
    show(<LoginScreen navigate={navigate} services={services} />);

    // Owners come before cashiers.
    const tiles = await screen.findAllByRole('button', { name: /Owner|Cashier/ });
    expect(tiles.map((tile) => tile.textContent)).toEqual(['AKAmna KhanOwner', 'SASara AliCashier']);
    fireEvent.click(tiles[1]);
    type('1234');
    type('1234');
    fireEvent.keyDown(pinField(), { key: 'Enter' });
    expect(services.signInWithPin).toHaveBeenCalledTimes(1);
    expect(services.signInWithPin).toHaveBeenCalledWith(expect.anything(), { userId: 'c-1', pin: '1234' }, 'login');

    await act(async () => answer.resolve(cashier));
    expect(navigate).toHaveBeenCalledWith('/');
    expect(appStore.getState().session).toEqual(cashier);
    expect(localStorage.getItem('qiv.lastUser')).toBe('c-1');
  });
});

describe('boot screen', () => {
  it('drops a boot that finishes after the screen has gone', async () => {
    const run = deferred<string>();
    const navigate = vi.fn();
    const view = show(<BootScreen navigate={navigate} boot={() => run.promise} bootProgress={async () => ({ migrating: true })} />);
    expect(await screen.findByText('Updating the database…')).toBeTruthy();
    view.unmount();
    await act(async () => run.resolve('/login'));
    expect(navigate).not.toHaveBeenCalled();
  });

  it('shows the failure card with the code text, and Try again reloads', async () => {
    const reload = vi.fn();
    function Harness() {
      const [boot] = useState(() => () => Promise.reject(new ServiceCallError('DB_CORRUPT', 'Page 7: never used')));
      return <BootScreen navigate={() => {}} boot={boot} bootProgress={async () => ({ migrating: false })} reload={reload} />;
    }
    show(<Harness />);
    expect(await screen.findByText('The app could not start')).toBeTruthy();
    expect(screen.getByText(messages.t('errors.DB_CORRUPT'))).toBeTruthy();
    expect(screen.queryByText(/Page 7/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
