// The fields of a payment form: the account the money leaves or enters, the amount, and the
// reference (always, or only for an account that requires one). Labels and errors come from
// the form; each error shows on its field.
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextField } from '../../kit/ui/TextField';
import type { AccountChoice } from './use_account_choice';

export interface PaymentFieldsProps {
  /** Prefix of the controls' ids. */
  id: string;
  choice: AccountChoice;
  amount: string;
  onAmount(text: string): void;
  reference: string;
  onReference(text: string): void;
  labels: { account: string; amount: string; reference: string };
  errors: Partial<Record<'paymentAccountId' | 'amount' | 'referenceNo', string>>;
  /** Show the reference for every account, not only one that requires it. */
  alwaysReference?: boolean;
  amountMaxLength?: number;
  /** Whole rupees only: a digits keyboard. */
  wholeRupees?: boolean;
  disabled?: boolean;
}

export function PaymentFields({ id, choice, amount, onAmount, reference, onReference, labels, errors, alwaysReference, amountMaxLength, wholeRupees, disabled }: PaymentFieldsProps) {
  const showReference = alwaysReference === true || choice.account?.requireReference === true;
  return (
    <>
      <Field id={`${id}-account`} label={labels.account} error={errors.paymentAccountId}>
        <SelectBox id={`${id}-account`} value={choice.accountId} disabled={disabled} onChange={(e) => choice.setAccountId(e.target.value)}>
          {(choice.accounts ?? []).map((a) => (
            <option key={a.id} value={a.id}>
              {a.name}
            </option>
          ))}
        </SelectBox>
      </Field>
      <TextField
        id={`${id}-amount`}
        label={labels.amount}
        inputMode={wholeRupees === true ? 'numeric' : 'decimal'}
        autoFocus
        value={amount}
        onValue={onAmount}
        error={errors.amount}
        maxLength={amountMaxLength}
        disabled={disabled}
      />
      {showReference ? (
        <TextField id={`${id}-reference`} label={labels.reference} value={reference} onValue={onReference} error={errors.referenceNo} disabled={disabled} />
      ) : null}
    </>
  );
}
