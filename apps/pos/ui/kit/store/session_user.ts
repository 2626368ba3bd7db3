// SessionUser: the signed-in user as the page keeps it, in memory only. Password and PIN
// hashes never leave the service functions that read them.
import type { users } from '../../data/schema';

export interface SessionUser {
  id: string;
  name: string;
  username: string;
  role: 'owner' | 'cashier';
  maxDiscountBps: number;
  canTransfers: boolean;
  /** null: follow the store. */
  autoLockMinutes: number | null;
  /** null: follow the store. */
  theme: string | null;
}

export type UserRow = typeof users.$inferSelect;

export function toSessionUser(row: UserRow): SessionUser {
  return {
    id: row.id,
    name: row.name,
    username: row.username,
    role: row.role,
    maxDiscountBps: row.maxDiscountBps,
    canTransfers: row.canTransfers,
    autoLockMinutes: row.autoLockMinutes,
    theme: row.theme,
  };
}
