// The owner-approval dialog and the request function the screens below it use. A request
// opens the dialog (unless the signed-in owner's grace covers it); the owner's PIN answers it
// with the approving owner, and Cancel, the close button or Escape refuse it as cancelled.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';

import { errorMessage, type DomainContext } from '../../data';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { clockNow } from '../../kit/clock/clock_now';
import { appStore, useAppStore } from '../../kit/store/app_store';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { useLookup } from '../../kit/translate/use_lookup';
import {
  ApprovalCancelledError,
  approveWithOwnerPin,
  graceAfterApproval,
  graceCovers,
  graceForUser,
  isApprovalCancelled,
  type ApprovalGrace,
  type ApprovalRequest,
} from '../owner_approval';
import type { SessionUser } from '../../kit/store/session_user';
import { PinPrompt } from './PinPrompt';
import { useSecretSubmit } from './use_secret_submit';

export interface ApprovalAsk {
  action: string;
  details?: Record<string, unknown>;
}

export type RequestApproval = (ask: ApprovalAsk) => Promise<SessionUser>;

const ApprovalContext = createContext<RequestApproval | null>(null);

interface Pending extends ApprovalAsk {
  resolve(owner: SessionUser): void;
  reject(error: Error): void;
}

export interface OwnerApprovalProviderProps {
  children?: ReactNode;
  /** The PIN check; the real one unless a test hands in its own. */
  approve?: (ctx: DomainContext, request: ApprovalRequest) => Promise<SessionUser>;
}

export function OwnerApprovalProvider({ children, approve = approveWithOwnerPin }: OwnerApprovalProviderProps) {
  const sessionId = useAppStore((s) => s.session?.id ?? null);
  const grace = useRef<ApprovalGrace | null>(null);
  const pendingRef = useRef<Pending | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);

  // A change of the signed-in user ends the grace.
  useEffect(() => {
    grace.current = graceForUser(grace.current, sessionId);
  }, [sessionId]);

  const request = useCallback<RequestApproval>(({ action, details }) => {
    const { session, ctx } = appStore.getState();
    grace.current = graceForUser(grace.current, session?.id ?? null);
    const now = ctx?.clock.now() ?? clockNow();
    if (session !== null && graceCovers(grace.current, session, action, now)) return Promise.resolve(session);
    return new Promise<SessionUser>((resolve, reject) => {
      // The dialog is modal and holds one request; a second one meanwhile is refused.
      if (pendingRef.current !== null) {
        reject(new ApprovalCancelledError());
        return;
      }
      const next: Pending = { action, details, resolve, reject };
      pendingRef.current = next;
      setPending(next);
    });
  }, []);

  const finish = useCallback((outcome: { owner: SessionUser } | { error: Error }) => {
    const current = pendingRef.current;
    if (current === null) return;
    pendingRef.current = null;
    setPending(null);
    if ('owner' in outcome) current.resolve(outcome.owner);
    else current.reject(outcome.error);
  }, []);

  const submit = useCallback(
    async (pin: string): Promise<void> => {
      const current = pendingRef.current;
      if (current === null) return;
      const { session } = appStore.getState();
      const ctx = requireDomainContext();
      const owner = await approve(ctx, {
        pin,
        action: current.action,
        requestedBy: session?.id ?? 'unknown',
        details: current.details,
      });
      grace.current = graceAfterApproval(grace.current, session, owner, ctx.clock.now());
      finish({ owner });
    },
    [approve, finish],
  );

  return (
    <ApprovalContext.Provider value={request}>
      {children}
      {pending !== null ? (
        <ApprovalDialog
          key={pending.action}
          action={pending.action}
          onSubmit={submit}
          onCancel={() => finish({ error: new ApprovalCancelledError() })}
        />
      ) : null}
    </ApprovalContext.Provider>
  );
}

function ApprovalDialog({
  action,
  onSubmit,
  onCancel,
}: {
  action: string;
  onSubmit(pin: string): Promise<void>;
  onCancel(): void;
}) {
  const t = useLookup();
  const { pin, setPin, error, busy, running, submit } = useSecretSubmit(onSubmit, (failure) => errorMessage(failure, t));

  const actionText = t(`auth.approval.actions.${action}`, { defaultValue: action });
  return (
    <DialogPanel
      open
      onOpenChange={(open) => {
        if (!open && !running.current) onCancel();
      }}
      title={t('auth.approval.title')}
      description={t('auth.approval.subtitle', { action: actionText })}
    >
      <div className="flex flex-col items-center gap-2">
        <PinPrompt
          label={t('auth.pin')}
          value={pin}
          onChange={setPin}
          onSubmit={(value) => void submit(value)}
          busy={busy}
          error={error}
        />
      </div>
      <DialogActions>
        <Button variant="secondary" disabled={busy} onClick={onCancel}>
          {t('common.cancel')}
        </Button>
        <Button loading={busy} onClick={() => void submit(pin)}>
          {t('auth.approval.approve')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}

/** The request function; outside a provider it is an error. */
export function useOwnerApproval(): RequestApproval {
  const request = useContext(ApprovalContext);
  if (request === null) throw new Error('OwnerApprovalProvider is missing');
  return request;
}

/** The request function, or null outside a provider (the wizard is not wrapped). */
export function useOptionalOwnerApproval(): RequestApproval | null {
  return useContext(ApprovalContext);
}

/** The approving owner, or null when the dialog was cancelled; other failures pass through. */
export function useApprovalOrNull(): (action: string, details?: Record<string, unknown>) => Promise<SessionUser | null> {
  const request = useOwnerApproval();
  return useCallback(
    async (action, details) => {
      try {
        return await request({ action, details });
      } catch (failure) {
        if (isApprovalCancelled(failure)) return null;
        throw failure;
      }
    },
    [request],
  );
}
