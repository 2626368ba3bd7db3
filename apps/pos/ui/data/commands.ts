// nativeCommands: the page's table of native commands, one async operation per command under
// the camelCase form of its name. Each sends the snake_case command with its arguments as one
// camelCase record and answers the reply as it comes; failures pass through unconverted
// (the data layer wraps them with toServiceError, screens pass them to errorMessage). Screens
// reach the native side through this table and nothing else of the channel.
import { invokeNative } from './native';
import type { PlanStep, QueryMethod, SqlValue } from './plan';

/** What `startup` answers: the database is open for a store, has none yet, or this counter cannot work. */
export type StartupResult =
  | { status: 'ready'; storeId: string }
  | { status: 'noStore' }
  | { status: 'counter'; code: string; message: string };

/** A row of `db_query`: its column values in select-list order, no names. */
export type QueryRow = unknown[];

/** What `app_info` answers: the about screen, receipts and the machine code. */
export interface AppInfo {
  vendorCredit: string;
  vendorWhatsapp: string;
  version: string;
  machineId: string;
  ownerWebUrl: string;
}

/** What `verify_reset_code` answers for a genuine maker code: its nonce and its last valid instant (epoch ms). */
export interface ResetGrant {
  nonce: string;
  expiresAt: number;
}

/** What `escrow_status` answers: whether this build carries the maker's key-recovery key, and whether the vault holds an escrow copy. */
export interface EscrowStatus {
  configured: boolean;
  enrolled: boolean;
}

/** A backup's kind, as the backup commands name it. */
export type BackupKind = 'daily' | 'monthly' | 'manual' | 'close' | 'pre_update' | 'pre_restore';

/** One backup file, as `list_backups` and `create_backup` answer it (newest first in a list). */
export interface BackupEntry {
  name: string;
  path: string;
  kind: BackupKind;
  createdAt: number;
  size: number;
}

/** What `restore_backup` answers: the backup's creation time, the safety copy's path (or null) and whether the restore's audit row was written. */
export interface RestoreResult {
  backupCreatedAt: number;
  safetyBackup: string | null;
  auditWritten: boolean;
}

/**
 * What `tax_rules_get` and `tax_rules_sync` answer: the stored book's version, the whole signed
 * payload as the maker wrote it (the stock area reads it as a TaxRuleBook), and the newest
 * version already applied to the product list (0 before the first).
 */
export interface TaxRulesState {
  version: number;
  rules: unknown;
  appliedVersion: number;
}

/**
 * What `cloud_status` and `cloud_link` answer: the cloud backup of this store as this PC sees it
 * (on a counter, its main PC's). `state` is "hidden", "ok", "uploading", "offline" or "attention".
 */
export interface CloudStatus {
  configured: boolean;
  linked: boolean;
  state: string;
  pending: number;
  parked: number;
  lastPushAt: number | null;
  lastError: string | null;
  syncIntervalSecs: number | null;
  nextManualAt: number | null;
}

/** What `cloud_restore` answers: the tables and rows copied, the foreign-key check's count and whether the audit row was written. */
export interface RestoreReport {
  tables: number;
  rows: number;
  foreignKeyIssues: number;
  auditWritten: boolean;
}

/**
 * What `fiscal_connection` answers: the shop's fiscal connection as the tax authority's relay
 * last reported it (on a counter, its main PC's), or every member at its default before it has.
 */
export interface FiscalCloudStatus {
  stage: string;
  sandbox: boolean;
  needsKelvo: boolean;
  rulebookVersion: number;
  softwareRegistrationNo: string | null;
}

/** What `fiscal_test_connection` answers: whether documents could be reported now, in a sentence. */
export interface FiscalTestResult {
  message: string;
  ok: boolean;
}

/**
 * What `fiscal_token_status` answers: whether a credential is set up, its sandbox flag and why
 * sending is paused (null when it is not); and, only while they tell something, that sending
 * waits for the relay's status and how many queued documents cannot be reported.
 */
export interface FiscalTokenStatus {
  checkingConnection?: boolean;
  pausedReason: string | null;
  present: boolean;
  sandbox: boolean;
  unreportable?: number;
}

/**
 * What `fiscal_set_token` answers: `needsLiveChoice` with the number of test rows when a live
 * token was not saved over a sandbox one (go live through `fiscal_switch_to_live` instead).
 */
export interface FiscalTokenSetResult {
  needsLiveChoice: boolean;
  testRows: number;
}

// The reply records of other areas are read loosely here; their owners give them shape.
type Reply = unknown;

/** Replaces the characters a file name may not carry on the customer's PCs with "-". */
export function sanitizeFileName(fileName: string): string {
  return fileName.replace(/[<>:"/\\|?*]/g, '-');
}

/** Bytes travel as a list of integers 0–255. */
function byteList(bytes: Uint8Array | readonly number[]): number[] {
  // A loop into a list of the final length: Array.from walks a typed array through its
  // iterator and calls the mapping for each byte, several times slower on an export's megabytes.
  const list = new Array<number>(bytes.length);
  for (let i = 0; i < bytes.length; i += 1) list[i] = bytes[i] & 0xff;
  return list;
}

const call = <T>(command: string, args: Record<string, unknown> = {}): Promise<T> => invokeNative<T>(command, args);

export const nativeCommands = {
  // App
  appInfo: () => call<AppInfo>('app_info'),
  startup: () => call<StartupResult>('startup'),
  bootProgress: () => call<{ migrating: boolean }>('boot_progress'),
  networkTime: () => call<{ realMs: number } | null>('network_time'),
  createDiagnostics: (destDir: string) => call<string>('create_diagnostics', { destDir }),
  logClientError: (message: string) => call<null>('log_client_error', { message }),
  autostartGet: () => call<boolean>('autostart_get'),
  autostartSet: (enabled: boolean) => call<boolean>('autostart_set', { enabled }),
  // Database
  dbQuery: (sql: string, params: readonly SqlValue[], method: QueryMethod) =>
    call<QueryRow[] | QueryRow | null>('db_query', { sql, params, method }),
  dbBatch: (steps: readonly PlanStep[]) => call<number[]>('db_batch', { steps }),
  // Secrets
  hashSecret: (secret: string) => call<string>('hash_secret', { secret }),
  verifySecret: (hash: string, secret: string) => call<boolean>('verify_secret', { hash, secret }),
  // Backups
  issueRecoveryCode: () => call<string>('issue_recovery_code'),
  verifyRecoveryCode: (code: string) => call<boolean>('verify_recovery_code', { code }),
  verifyResetCode: (code: string) => call<ResetGrant>('verify_reset_code', { code }),
  listBackups: () => call<BackupEntry[]>('list_backups'),
  createBackup: () => call<BackupEntry>('create_backup'),
  /** The copy's full path. */
  copyBackup: (name: string, destDir: string) => call<string>('copy_backup', { name, destDir }),
  escrowRequest: (path: string) => call<string>('escrow_request', { path }),
  escrowStatus: () => call<EscrowStatus>('escrow_status'),
  restoreBackup: (
    path: string,
    recoveryCode: string | null,
    escrowRelease: string | null,
    approvedBy: string | null,
    requestedBy: string | null,
  ) => call<RestoreResult>('restore_backup', { path, recoveryCode, escrowRelease, approvedBy, requestedBy }),
  backupBeforeUpdate: () => call<Reply>('backup_before_update'),
  // Printing and files
  listPrinters: () => call<string[]>('list_printers'),
  printRaw: (printer: string, document: string, bytes: Uint8Array | readonly number[]) =>
    call<null>('print_raw', { printer, document, bytes: byteList(bytes) }),
  saveFile: (fileName: string, bytes: Uint8Array | readonly number[]) =>
    call<string | null>('save_file', { fileName: sanitizeFileName(fileName), bytes: byteList(bytes) }),
  // Cloud
  cloudStatus: () => call<CloudStatus>('cloud_status'),
  cloudLink: () => call<CloudStatus>('cloud_link'),
  cloudSyncNow: () => call<null>('cloud_sync_now'),
  cloudBackupNow: () => call<null>('cloud_backup_now'),
  /** The number of parked changes released for another try. */
  cloudRetryParked: () => call<number>('cloud_retry_parked'),
  cloudRestore: (approvedBy: string | null, requestedBy: string | null) =>
    call<RestoreReport>('cloud_restore', { approvedBy, requestedBy }),
  // LAN
  lanMode: () => call<string>('lan_mode'),
  lanStatus: () => call<Reply>('lan_status'),
  lanDiscover: () => call<Reply>('lan_discover'),
  lanIdentify: (address: string) => call<Reply>('lan_identify', { address }),
  lanPair: (address: string, certSha256: string, code: string, deviceName: string) =>
    call<Reply>('lan_pair', { address, certSha256, code, deviceName }),
  lanMoveMain: (address: string) => call<Reply>('lan_move_main', { address }),
  lanUnpair: () => call<Reply>('lan_unpair'),
  lanReconnect: () => call<Reply>('lan_reconnect'),
  lanPairingCode: () => call<Reply>('lan_pairing_code'),
  lanCancelPairing: () => call<Reply>('lan_cancel_pairing'),
  lanRetryHub: () => call<Reply>('lan_retry_hub'),
  lanCountersSeen: () => call<Reply>('lan_counters_seen'),
  clockOffset: () => call<number>('clock_offset'),
  // Transfers
  clientBranches: () => call<{ storeId: string; name: string }[]>('client_branches'),
  transfersInbox: () => call<Reply>('transfers_inbox'),
  transfersWatch: (open: boolean) => call<Reply>('transfers_watch', { open }),
  transferClaim: (id: string) => call<Reply>('transfer_claim', { id }),
  transferComplete: (id: string, summary: { totalCostReceived: number; totalCostLost: number }) =>
    call<Reply>('transfer_complete', { id, summary }),
  transferRequestCancel: (id: string) => call<Reply>('transfer_request_cancel', { id }),
  // Fiscal
  fiscalSetToken: (token: string, sandbox: boolean, by: string | null) =>
    call<FiscalTokenSetResult>('fiscal_set_token', { token, sandbox, by }),
  /** `rows`: the test-mode submissions resolved. */
  fiscalSwitchToLive: (token: string, choice: string, by: string | null) =>
    call<{ rows: number }>('fiscal_switch_to_live', { token, choice, by }),
  fiscalTokenStatus: () => call<FiscalTokenStatus>('fiscal_token_status'),
  fiscalTestConnection: (deviceId: string) => call<FiscalTestResult>('fiscal_test_connection', { deviceId }),
  fiscalMarkAccepted: (id: string, number: string, by: string | null) =>
    call<null>('fiscal_mark_accepted', { id, number, by }),
  fiscalResend: (id: string, by: string | null) => call<null>('fiscal_resend', { id, by }),
  fiscalConnection: () => call<FiscalCloudStatus>('fiscal_connection'),
  // Tax rules
  taxRulesGet: () => call<TaxRulesState | null>('tax_rules_get'),
  taxRulesSync: () => call<TaxRulesState>('tax_rules_sync'),
  taxRulesMarkApplied: (version: number) => call<null>('tax_rules_mark_applied', { version }),
} as const;

export type NativeCommands = typeof nativeCommands;
