// An audit row in words: the sentence with its fallbacks, and the detail dialog's rows with
// their labels and formatted values.
import { describe, expect, it } from 'vitest';

import { formatDateTime } from '../../kit/format';
import { auditDetailRows, formatAuditValue, humanize } from './audit_detail';
import type { AuditRow } from './audit_log';
import { auditSentence } from './audit_sentence';

const row = (action: string, details: unknown, over: Partial<AuditRow> = {}): AuditRow => ({
  id: 'a',
  createdAt: 0,
  action,
  userName: 'Sara',
  approvedByName: null,
  entity: null,
  entityId: null,
  deviceId: null,
  details: typeof details === 'string' ? details : JSON.stringify(details),
  ...over,
});

describe('auditSentence', () => {
  it('fills the sentence only when every placeholder has a value, else falls back', () => {
    const cases: [AuditRow, string][] = [
      [row('purchasing.payment_recorded', { amount: 150_000 }), 'Sara paid a supplier Rs 1,500'],
      // Missing or empty values give the action's title.
      [row('purchasing.payment_recorded', { supplierId: 's1' }), 'Supplier payment recorded'],
      [row('expenses.cancelled', { amount: 5_000, reason: '' }), 'Expense cancelled'],
      [row('expenses.cancelled', { amount: 5_000, reason: null }), 'Expense cancelled'],
      // No sentence: the title; no title either: the action itself.
      [row('purchasing.supplier_updated', {}), 'Supplier changed'],
      [row('sale.missed', { productId: 'p' }), 'sale.missed'],
      // "name" in the details is the item, not the actor; no actor is the system.
      [row('purchasing.supplier_created', { name: 'Indus' }), 'Sara added supplier Indus'],
      [row('purchasing.supplier_created', { name: 'Indus' }, { userName: null }), 'System added supplier Indus'],
      // A detail "approvedBy" (an id) never stands in for the approver's name.
      [row('auth.owner_approval', { approvedBy: 'u-9' }, { approvedByName: 'Amna' }), 'Amna approved Sara'],
      [row('auth.owner_approval', { approvedBy: 'u-9' }), 'Owner approved'],
      // Money keys as rupees, other numbers as they are, objects as their JSON.
      [row('shift.opened', { openingCash: 500_000 }), 'Sara opened a shift with Rs 5,000'],
      [row('inventory.stock_adjusted', { qtyBase: -3, reason: 'count' }), 'Sara adjusted stock by -3 (count)'],
      [row('inventory.batch_status_changed', { from: { a: 1 }, to: 'blocked' }), 'Sara changed a batch from {"a":1} to blocked'],
      // Details that are not a JSON object are no details.
      [row('expenses.recorded', 'nope{'), 'Expense recorded'],
      [row('expenses.recorded', '[150000]'), 'Expense recorded'],
    ];
    for (const [r, want] of cases) expect(auditSentence(r), `${r.action} ${r.details}`).toBe(want);
  });
});

describe('audit detail', () => {
  it('puts words to keys', () => {
    const cases: [string, string][] = [
      ['discountBps', 'Discount bps'],
      ['productId', 'Product'],
      ['shiftUserId', 'Shift user'],
      ['fbr_status', 'Fbr status'],
      ['newestSaleAt', 'Newest sale at'],
      ['reason', 'Reason'],
    ];
    for (const [key, want] of cases) expect(humanize(key), key).toBe(want);
  });

  it('formats values by their key and kind', () => {
    const at = 1_765_700_000_000;
    const cases: [string, unknown, string][] = [
      ['byOwner', true, 'Yes'],
      ['roundedDown', false, 'No'],
      ['total', 123_456, 'Rs 1,235'],
      ['createdAt', at, formatDateTime(at)],
      ['expiresAt', 90, '90'],
      ['qtyBase', 1_234_567, '1,234,567'],
      ['to', 'blocked', 'Blocked'],
      ['reason', 'customer asked', 'customer asked'],
      ['salts', ['Paracetamol', 'Caffeine'], 'Paracetamol, Caffeine'],
      ['before', { newestSaleAt: at, productId: 'p', storeId: 's', note: '', price: 5_000 }, `Newest sale at: ${formatDateTime(at)} · Price: Rs 50`],
    ];
    for (const [key, value, want] of cases) expect(formatAuditValue(key, value), key).toBe(want);
  });

  it('lists the entity first, names references, and leaves out what is never shown', () => {
    const names = { users: new Map([['u-1', 'Amna']]), products: new Map([['p-1', 'Panadol 500mg']]) };
    const r = row('sales.cart_line_removed', { discountBps: 500, approvedBy: 'u-1', productId: 'p-1', shiftId: 'sh', lineId: 'l', note: '', cashierId: 'u-gone' }, { entity: 'products', entityId: 'p-1' });
    expect(auditDetailRows(r, names)).toEqual([
      { label: 'Product', value: 'Panadol 500mg' },
      { label: 'Discount bps', value: '500' },
      { label: 'Approved by', value: 'Amna' },
      { label: 'User', value: 'No longer in the system' },
    ]);
    // categoryId of an expense is an expense category; an entity of no lookup kind is not listed.
    const expense = row('expenses.recorded', { categoryId: 'c-1', amount: 5_000 }, { entity: 'held_carts', entityId: 'h' });
    expect(auditDetailRows(expense, { expense_categories: new Map([['c-1', 'Rent']]) })).toEqual([
      { label: 'Expense category', value: 'Rent' },
      { label: 'Amount', value: 'Rs 50' },
    ]);
  });
});
