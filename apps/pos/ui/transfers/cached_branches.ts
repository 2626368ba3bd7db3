// The business's branches as last fetched from the cloud, kept in app_meta so that a PC that
// cannot reach the cloud still knows whether other branches exist.
import { inArray } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { appMeta } from '../data/schema';

export interface Branch {
  storeId: string;
  name: string;
}

export interface CachedBranches {
  branches: Branch[];
  /** Epoch ms of the fetch, or null when there is no usable cache. */
  fetchedAt: number | null;
}

const NO_CACHE: CachedBranches = { branches: [], fetchedAt: null };

function isBranch(value: unknown): value is Branch {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.storeId === 'string' && typeof entry.name === 'string';
}

/** Reads the two stored texts; anything unusable gives no branches and no time. */
export function parseCachedBranches(branchesText: string | undefined, fetchedAtText: string | undefined): CachedBranches {
  if (branchesText === undefined || fetchedAtText === undefined) return NO_CACHE;
  if (!/^\d+$/.test(fetchedAtText.trim())) return NO_CACHE;
  const fetchedAt = Number(fetchedAtText.trim());
  if (!Number.isSafeInteger(fetchedAt) || fetchedAt <= 0) return NO_CACHE;
  let parsed: unknown;
  try {
    parsed = JSON.parse(branchesText);
  } catch {
    return NO_CACHE;
  }
  if (!Array.isArray(parsed)) return NO_CACHE;
  const branches = parsed.filter(isBranch).map(({ storeId, name }) => ({ storeId, name }));
  if (parsed.length > 0 && branches.length === 0) return NO_CACHE;
  return { branches, fetchedAt };
}

/**
 * The branches a transfer may be addressed to, as the cloud listed them: never this store, and
 * only branches it names. A store the cloud knows by its id alone (a PC that linked before its
 * name reached the cloud, or one whose restore found nothing) is no branch anyone could pick.
 */
export function destinationBranches(branches: readonly Branch[], ownStoreId: string): Branch[] {
  return branches.filter(({ storeId, name }) => storeId !== ownStoreId && name.trim() !== '' && name.trim() !== storeId);
}

export async function readCachedBranches(ctx: DomainContext): Promise<CachedBranches> {
  const rows = await ctx.db
    .select({ key: appMeta.key, value: appMeta.value })
    .from(appMeta)
    .where(inArray(appMeta.key, ['client_branches', 'client_branches_at']))
    .all();
  const value = (key: string) => rows.find((row) => row.key === key)?.value;
  return parseCachedBranches(value('client_branches'), value('client_branches_at'));
}
