// Payment account records as the screens receive them, for pure and component tests that need
// accounts without a store.
import type { PaymentAccount } from '../backoffice';

export function accountRecord(
  id: string,
  type: PaymentAccount['type'],
  options: { name?: string; requireReference?: boolean } = {},
): PaymentAccount {
  return {
    id,
    name: options.name ?? id,
    type,
    accountTitle: '',
    accountNo: '',
    requireReference: options.requireReference ?? false,
    showOnReceipt: true,
    isActive: true,
    sortOrder: 0,
    isSystem: type === 'cash',
    createdAt: 0,
    updatedAt: 0,
  };
}
