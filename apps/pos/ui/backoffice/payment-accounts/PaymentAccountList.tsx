// The list of payment accounts that the settings tab and the wizard show: each account's name,
// a line of its kind, title and number, its badges, and "Edit" for every account but the
// built-in one when the caller can edit.
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { Card } from '../../kit/ui/Card';
import type { PaymentAccount } from './payment_accounts';

export interface PaymentAccountListProps {
  accounts: readonly PaymentAccount[];
  onEdit?(account: PaymentAccount): void;
}

/** The type's text (not for the built-in account, whose name says it all), the title and the number, the non-empty ones joined by " · ". */
function accountLine(account: PaymentAccount, typeText: string): string {
  return [account.isSystem ? '' : typeText, account.accountTitle, account.accountNo]
    .map((part) => part.trim())
    .filter((part) => part !== '')
    .join(' · ');
}

export function PaymentAccountList({ accounts, onEdit }: PaymentAccountListProps) {
  const t = useLookup();
  return (
    <Card>
      <ul className="divide-y divide-line">
        {accounts.map((account) => {
          const line = accountLine(account, t(`paymentAccount.types.${account.type}`, { defaultValue: account.type }));
          return (
            <li key={account.id} className="flex items-center gap-3 px-4 py-3" data-testid="payment-account-row" data-name={account.name}>
              <div className="flex min-w-0 flex-1 flex-col gap-0.5">
                <span className="font-medium">{account.name}</span>
                {line !== '' ? <span className="truncate text-xs text-muted">{line}</span> : null}
              </div>
              <div className="flex flex-wrap items-center gap-1.5">
                {account.isSystem ? <Badge>{t('paymentAccount.builtIn')}</Badge> : null}
                {account.isActive ? null : <Badge variant="warn">{t('setup.payments.inactive')}</Badge>}
                {account.requireReference ? <Badge>{t('paymentAccount.needsRef')}</Badge> : null}
                {account.showOnReceipt ? <Badge>{t('paymentAccount.onReceipt')}</Badge> : null}
              </div>
              {onEdit === undefined || account.isSystem ? null : (
                <Button variant="ghost" size="sm" onClick={() => onEdit(account)}>
                  {t('common.edit')}
                </Button>
              )}
            </li>
          );
        })}
      </ul>
    </Card>
  );
}
