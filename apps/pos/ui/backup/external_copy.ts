// Where backups were last copied to (a USB drive, another folder) and when, kept in app_meta so
// the backup screen can offer "Copy latest backup" to the same place again.
import { inArray } from 'drizzle-orm';

import { assertPermission, auditStep, runPlan, sqlStep, type DomainContext, type PermissionHolder } from '../data';
import { appMeta } from '../data/schema';

const DIR_KEY = 'backup_external_dir';
const AT_KEY = 'backup_external_at';
const UPSERT_SQL = 'INSERT INTO app_meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value';

export interface ExternalCopyState {
  externalDir: string | null;
  /** Epoch ms of the last recorded copy. */
  lastExternalAt: number | null;
}

export async function loadExternalCopyState(ctx: DomainContext): Promise<ExternalCopyState> {
  const rows = await ctx.db
    .select({ key: appMeta.key, value: appMeta.value })
    .from(appMeta)
    .where(inArray(appMeta.key, [DIR_KEY, AT_KEY]))
    .all();
  const value = (key: string) => rows.find((r) => r.key === key)?.value ?? null;
  const at = value(AT_KEY);
  return { externalDir: value(DIR_KEY), lastExternalAt: at === null ? null : Number(at) };
}

/** Records a copy made to `dir`: the folder, the time and the audit row, all or nothing. */
export async function recordExternalCopy(ctx: DomainContext, user: PermissionHolder & { id: string }, dir: string): Promise<void> {
  assertPermission(user, 'backup_restore');
  await runPlan(ctx.driver, [
    sqlStep(UPSERT_SQL, [DIR_KEY, dir]),
    sqlStep(UPSERT_SQL, [AT_KEY, String(ctx.clock.now())]),
    auditStep(ctx, { userId: user.id, action: 'backup.copied_external', details: { dir } }),
  ]);
}
