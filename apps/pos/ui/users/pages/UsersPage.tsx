// The users tab of the settings: the owner adds cashiers, renames users, changes a cashier's
// discount limit, resets passwords, switches cashiers off and on, and decides who may open the
// live sales screen and who may handle transfers. The signed-in owner acts in every call; the
// approvals asked here are an extra PIN confirmation that lands in the audit log.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { useApprovalOrNull, type UserListEntry } from '../../auth';
import { useLookup } from '../../kit/translate/use_lookup';
import { PageHeading } from '../../kit/forms/PageHeading';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useAppStore } from '../../kit/store/app_store';
import { Button } from '../../kit/ui/Button';
import { Card } from '../../kit/ui/Card';
import { setLiveSalesViewer } from '../live_sales_viewer_change';
import { setCanTransfers, setUserActive } from '../manage_users';
import { AddCashierDialog } from './AddCashierDialog';
import { EditUserDialog } from './EditUserDialog';
import { ResetPasswordDialog } from './ResetPasswordDialog';
import { ToggleSwitch } from './ToggleSwitch';
import { useTransfersOffered } from './use_transfers_offered';
import { useUsersList } from './use_users_list';
import { UserRow } from './UserRow';

export function UsersPage() {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const session = useAppStore((s) => s.session);
  const approve = useApprovalOrNull();
  const { list, loadError, reload } = useUsersList(ctx);
  const { cloudLinked, otherBranches } = useTransfersOffered();
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<UserListEntry | null>(null);
  const [resetting, setResetting] = useState<UserListEntry | null>(null);
  // The changes under way, by "<right>:<user id>", so each switch or button waits for its own.
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());

  if (session === null) return null;

  /** Runs one change: approval first when asked (cancelled: nothing), then the save and "Saved". */
  const change = async (key: string, ask: { action: string; details: Record<string, unknown> } | null, save: () => Promise<void>) => {
    if (running.has(key)) return;
    setRunning((r) => new Set(r).add(key));
    try {
      if (ask !== null && (await approve(ask.action, ask.details)) === null) return;
      await save();
      reload();
      toast.success(t('settings.users.saved'));
    } catch (error) {
      toast.error(errorMessage(error, t));
    } finally {
      setRunning((r) => {
        const next = new Set(r);
        next.delete(key);
        return next;
      });
    }
  };

  const setViewer = (user: UserListEntry, canViewLiveSales: boolean) =>
    change(`live:${user.id}`, { action: 'users.live_sales_changed', details: { userId: user.id, canViewLiveSales } }, async () => {
      const { ctx: signedCtx, user: actor } = requireSignedIn();
      await setLiveSalesViewer(signedCtx, actor, user.id, canViewLiveSales);
    });

  const setTransfers = (user: UserListEntry, canTransfers: boolean) =>
    change(`transfers:${user.id}`, { action: 'users.can_transfers_changed', details: { userId: user.id, canTransfers } }, async () => {
      const { ctx: signedCtx, user: actor } = requireSignedIn();
      await setCanTransfers(signedCtx, actor, user.id, canTransfers);
    });

  const setActive = (user: UserListEntry) =>
    change(`active:${user.id}`, null, async () => {
      const { ctx: signedCtx, user: actor } = requireSignedIn();
      await setUserActive(signedCtx, actor, user.id, !user.isActive);
    });

  const switchesOf = (user: UserListEntry) => {
    const isOwner = user.role === 'owner';
    const viewer = list?.viewers.includes(user.id) ?? false;
    return (
      <>
        <ToggleSwitch
          label={t('settings.users.canLiveSales')}
          title={isOwner ? t('settings.users.ownerAlwaysLiveSales') : t('settings.users.canLiveSalesHint')}
          checked={isOwner || viewer}
          disabled={isOwner || running.has(`live:${user.id}`)}
          onCheckedChange={(next) => void setViewer(user, next)}
        />
        {cloudLinked && (otherBranches || user.canTransfers) ? (
          <ToggleSwitch
            label={t('settings.users.canTransfers')}
            title={isOwner ? t('settings.users.ownerAlwaysTransfers') : t('settings.users.canTransfersHint')}
            checked={isOwner || user.canTransfers}
            disabled={isOwner || running.has(`transfers:${user.id}`)}
            onCheckedChange={(next) => void setTransfers(user, next)}
          />
        ) : null}
      </>
    );
  };

  const actionsOf = (user: UserListEntry) => (
    <>
      <Button variant="secondary" size="sm" onClick={() => setEditing(user)}>
        {t('settings.users.edit')}
      </Button>
      <Button variant="secondary" size="sm" onClick={() => setResetting(user)}>
        {t('settings.users.resetPassword')}
      </Button>
      {user.role === 'cashier' ? (
        <Button variant="ghost" size="sm" loading={running.has(`active:${user.id}`)} onClick={() => void setActive(user)}>
          {user.isActive ? t('settings.users.deactivate') : t('settings.users.activate')}
        </Button>
      ) : null}
    </>
  );

  return (
    <div className="flex flex-col gap-5">
      <div className="flex items-start justify-between gap-4">
        <PageHeading title={t('settings.users.title')} subtitle={t('settings.users.subtitle')} />
        <Button onClick={() => setAdding(true)}>{t('settings.users.add')}</Button>
      </div>
      {loadError !== null ? (
        <FormError text={loadError} />
      ) : list === null ? (
        <LoadingLine />
      ) : (
        <Card>
          <ul className="divide-y divide-line">
            {list.users.map((user) => (
              <UserRow key={user.id} user={user} switches={switchesOf(user)} actions={actionsOf(user)} />
            ))}
          </ul>
        </Card>
      )}
      <AddCashierDialog open={adding} onOpenChange={setAdding} onSaved={reload} />
      <EditUserDialog user={editing} onOpenChange={(open) => !open && setEditing(null)} onSaved={reload} />
      <ResetPasswordDialog user={resetting} onOpenChange={(open) => !open && setResetting(null)} />
    </div>
  );
}
