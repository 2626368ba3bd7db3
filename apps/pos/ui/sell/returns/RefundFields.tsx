// Under the returned lines: the refund, where it goes ("Refund to") and the reason.
import type { PaymentAccount } from '../../backoffice';
import { formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';

/** The "Refund to" choice that puts the refund on the customer's account. */
export const CREDIT = 'credit';

export interface RefundFieldsProps {
  refund: number;
  accounts: readonly PaymentAccount[];
  /** The sale's customer, who may be credited; null for a walk-in sale. */
  customerName: string | null;
  target: string;
  onTarget(target: string): void;
  reason: string;
  onReason(reason: string): void;
  reasonError: string | null;
  disabled: boolean;
}

export function RefundFields({ refund, accounts, customerName, target, onTarget, reason, onReason, reasonError, disabled }: RefundFieldsProps) {
  const t = useLookup();
  return (
    <>
      <p className="flex justify-end gap-3 text-base">
        <span>{t('returns.columns.refund')}</span>
        <span className="font-semibold tabular-nums">{formatRupees(refund)}</span>
      </p>
      <div className="grid grid-cols-2 gap-3">
        <Field id="return-refund-to" label={t('returns.refundTo')}>
          <SelectBox id="return-refund-to" value={target} disabled={disabled} onChange={(event) => onTarget(event.target.value)}>
            {customerName !== null ? <option value={CREDIT}>{t('returns.credit', { name: customerName })}</option> : null}
            {accounts.map((account) => (
              <option key={account.id} value={account.id}>
                {account.name}
              </option>
            ))}
          </SelectBox>
        </Field>
        <Field id="return-reason" label={t('returns.reason')} error={reasonError}>
          <TextInput id="return-reason" maxLength={200} value={reason} disabled={disabled} onChange={(event) => onReason(event.target.value)} />
        </Field>
      </div>
    </>
  );
}
