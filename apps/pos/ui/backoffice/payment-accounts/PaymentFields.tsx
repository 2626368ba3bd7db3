// The fields of a payment form: the account the money leaves or enters, the amount, and the
// reference (always, or only for an account that requires one). Labels and errors come from
// the form; each error shows on its field.
import type { AccountChoice } from './use_account_choice';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';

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
  const amountId = `${id}-amount`;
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
      <Field id={amountId} label={labels.amount} error={errors.amount}>
        <TextInput
          id={amountId}
          inputMode={wholeRupees === true ? 'numeric' : 'decimal'}
          autoFocus
          value={amount}
          maxLength={amountMaxLength}
          disabled={disabled}
          aria-invalid={errors.amount !== undefined}
          aria-describedby={errors.amount !== undefined ? fieldErrorId(amountId) : undefined}
          onChange={(e) => onAmount(e.target.value)}
        />
      </Field>
      {showReference ? (
        <Field id={`${id}-reference`} label={labels.reference} error={errors.referenceNo}>
          <TextInput
            id={`${id}-reference`}
            value={reference}
            disabled={disabled}
            aria-invalid={errors.referenceNo !== undefined}
            onChange={(e) => onReference(e.target.value)}
          />
        </Field>
      ) : null}
    </>
  );
}
