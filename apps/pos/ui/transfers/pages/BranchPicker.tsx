// The "To branch" field of a new transfer, with the offline and first-time texts.
import { formatDateTime } from '../../kit/format/datetime';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { SelectBox } from '../../kit/ui/SelectBox';
import type { Branch } from '../cached_branches';
import type { BranchList } from './use_branch_list';

export function BranchPicker({ list, value, onChange, onRetry }: { list: BranchList; value: Branch | null; onChange(branch: Branch | null): void; onRetry(): void }) {
  const t = useLookup();
  if (list.state === 'loading' && list.branches.length === 0) return <p className="text-muted">{t('transfers.newDialog.loadingBranches')}</p>;
  if (list.state === 'unavailable')
    return (
      <div className="flex items-center gap-3">
        <p className="text-muted">{t('transfers.newDialog.branchesUnavailable')}</p>
        <Button size="sm" variant="secondary" onClick={onRetry}>
          {t('transfers.newDialog.tryAgain')}
        </Button>
      </div>
    );
  if (list.branches.length === 0) return <p className="text-muted">{t('transfers.newDialog.noBranches')}</p>;
  const branches = [...list.branches].sort((a, b) => a.name.localeCompare(b.name));
  return (
    <label className="flex flex-col gap-1">
      <span className="text-[12px] font-medium">{t('transfers.newDialog.toBranch')}</span>
      <SelectBox value={value?.storeId ?? ''} onChange={(e) => onChange(branches.find((b) => b.storeId === e.target.value) ?? null)}>
        <option value="">{t('transfers.newDialog.chooseBranch')}</option>
        {branches.map((b) => (
          <option key={b.storeId} value={b.storeId}>
            {b.name}
          </option>
        ))}
      </SelectBox>
      {list.state === 'ready' && list.offline ? (
        <span className="text-[12px] text-warn-ink">
          {list.fetchedAt !== null ? t('transfers.newDialog.offlineSince', { when: formatDateTime(list.fetchedAt) }) : t('transfers.newDialog.offline')}
        </span>
      ) : null}
    </label>
  );
}
