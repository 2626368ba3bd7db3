import { describe, expect, it } from 'vitest';
import { DomainError } from './errors';
import { assertPermission, CASHIER_PERMISSIONS, hasPermission, PERMISSIONS } from './permissions';

const CASHIER = ['sell', 'lookup_stock', 'hold_sale', 'receive_customer_payment', 'manage_own_shift'];

describe('permissions', () => {
  it('knows the 21 names, the first five a cashier’s', () => {
    expect(PERMISSIONS).toHaveLength(21);
    expect(new Set(PERMISSIONS).size).toBe(21);
    expect([...CASHIER_PERMISSIONS]).toEqual(CASHIER);
    expect(PERMISSIONS.slice(0, 5)).toEqual(CASHIER);
  });

  it.each([
    ['owner', { role: 'owner', canTransfers: false }, () => true],
    ['cashier', { role: 'cashier', canTransfers: false }, (p: string) => CASHIER.includes(p)],
    ['cashier with transfers', { role: 'cashier', canTransfers: true }, (p: string) => CASHIER.includes(p) || p === 'manage_transfers'],
  ])('%s holds exactly the expected permissions', (_name, user, expected) => {
    for (const permission of PERMISSIONS) {
      expect(hasPermission(user, permission), permission).toBe(expected(permission));
      if (expected(permission)) expect(() => assertPermission(user, permission)).not.toThrow();
      else {
        const error = (() => {
          try {
            assertPermission(user, permission);
          } catch (e) {
            return e;
          }
        })();
        expect(error).toBeInstanceOf(DomainError);
        expect(error).toMatchObject({
          code: 'FORBIDDEN',
          message: 'You do not have permission to do this',
          details: { permission },
        });
      }
    }
  });
});
