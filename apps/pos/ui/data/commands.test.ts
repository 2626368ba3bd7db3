import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { repoRoot } from '../../../../e2e/host-launcher.mjs';
import { nativeCommands, sanitizeFileName } from './commands';
import { setTransport } from './native';

type Op = keyof typeof nativeCommands;

// Each operation with the arguments it takes, the command it sends and the record it sends.
const table: [Op, unknown[], string, Record<string, unknown>][] = [
  ['appInfo', [], 'app_info', {}],
  ['startup', [], 'startup', {}],
  ['bootProgress', [], 'boot_progress', {}],
  ['networkTime', [], 'network_time', {}],
  ['createDiagnostics', ['/tmp/d'], 'create_diagnostics', { destDir: '/tmp/d' }],
  ['logClientError', ['oops'], 'log_client_error', { message: 'oops' }],
  ['autostartGet', [], 'autostart_get', {}],
  ['autostartSet', [true], 'autostart_set', { enabled: true }],
  ['dbQuery', ['select ?', [1], 'get'], 'db_query', { sql: 'select ?', params: [1], method: 'get' }],
  ['dbBatch', [[{ sql: 'x', params: [] }]], 'db_batch', { steps: [{ sql: 'x', params: [] }] }],
  ['hashSecret', ['s'], 'hash_secret', { secret: 's' }],
  ['verifySecret', ['h', 's'], 'verify_secret', { hash: 'h', secret: 's' }],
  ['issueRecoveryCode', [], 'issue_recovery_code', {}],
  ['verifyRecoveryCode', ['c'], 'verify_recovery_code', { code: 'c' }],
  ['verifyResetCode', ['c'], 'verify_reset_code', { code: 'c' }],
  ['listBackups', [], 'list_backups', {}],
  ['createBackup', [], 'create_backup', {}],
  ['copyBackup', ['b.qbk', '/d'], 'copy_backup', { name: 'b.qbk', destDir: '/d' }],
  ['escrowRequest', ['/p'], 'escrow_request', { path: '/p' }],
  ['escrowStatus', [], 'escrow_status', {}],
  [
    'restoreBackup',
    ['/p', null, 'rel', 'o1', 'u1'],
    'restore_backup',
    { path: '/p', recoveryCode: null, escrowRelease: 'rel', approvedBy: 'o1', requestedBy: 'u1' },
  ],
  ['backupBeforeUpdate', [], 'backup_before_update', {}],
  ['listPrinters', [], 'list_printers', {}],
  ['printRaw', ['P', 'Receipt', new Uint8Array([27, 64, 10])], 'print_raw', { printer: 'P', document: 'Receipt', bytes: [27, 64, 10] }],
  ['saveFile', ['a<b>c:d"e/f\\g|h?i*j.xlsx', [1, 255]], 'save_file', { fileName: 'a-b-c-d-e-f-g-h-i-j.xlsx', bytes: [1, 255] }],
  ['cloudStatus', [], 'cloud_status', {}],
  ['cloudLink', [], 'cloud_link', {}],
  ['cloudSyncNow', [], 'cloud_sync_now', {}],
  ['cloudBackupNow', [], 'cloud_backup_now', {}],
  ['cloudRetryParked', [], 'cloud_retry_parked', {}],
  ['cloudRestore', ['o1', null], 'cloud_restore', { approvedBy: 'o1', requestedBy: null }],
  ['lanMode', [], 'lan_mode', {}],
  ['lanStatus', [], 'lan_status', {}],
  ['lanDiscover', [], 'lan_discover', {}],
  ['lanIdentify', ['10.0.0.2:7443'], 'lan_identify', { address: '10.0.0.2:7443' }],
  [
    'lanPair',
    ['10.0.0.2:7443', 'ab', '123456', 'Till 2'],
    'lan_pair',
    { address: '10.0.0.2:7443', certSha256: 'ab', code: '123456', deviceName: 'Till 2' },
  ],
  ['lanMoveMain', ['10.0.0.3:7443'], 'lan_move_main', { address: '10.0.0.3:7443' }],
  ['lanUnpair', [], 'lan_unpair', {}],
  ['lanReconnect', [], 'lan_reconnect', {}],
  ['lanPairingCode', [], 'lan_pairing_code', {}],
  ['lanCancelPairing', [], 'lan_cancel_pairing', {}],
  ['lanRetryHub', [], 'lan_retry_hub', {}],
  ['lanCountersSeen', [], 'lan_counters_seen', {}],
  ['clockOffset', [], 'clock_offset', {}],
  ['clientBranches', [], 'client_branches', {}],
  ['transfersInbox', [], 'transfers_inbox', {}],
  ['transfersWatch', [false], 'transfers_watch', { open: false }],
  ['transferClaim', ['t1'], 'transfer_claim', { id: 't1' }],
  [
    'transferComplete',
    ['t1', { totalCostReceived: 100, totalCostLost: 5 }],
    'transfer_complete',
    { id: 't1', summary: { totalCostReceived: 100, totalCostLost: 5 } },
  ],
  ['transferRequestCancel', ['t1'], 'transfer_request_cancel', { id: 't1' }],
  ['fiscalSetToken', ['tok', true, 'o1'], 'fiscal_set_token', { token: 'tok', sandbox: true, by: 'o1' }],
  ['fiscalSwitchToLive', ['tok', 'keep', null], 'fiscal_switch_to_live', { token: 'tok', choice: 'keep', by: null }],
  ['fiscalTokenStatus', [], 'fiscal_token_status', {}],
  ['fiscalTestConnection', ['d1'], 'fiscal_test_connection', { deviceId: 'd1' }],
  ['fiscalMarkAccepted', ['s1', 'N-1', 'o1'], 'fiscal_mark_accepted', { id: 's1', number: 'N-1', by: 'o1' }],
  ['fiscalResend', ['s1', 'o1'], 'fiscal_resend', { id: 's1', by: 'o1' }],
  ['fiscalConnection', [], 'fiscal_connection', {}],
  ['taxRulesGet', [], 'tax_rules_get', {}],
  ['taxRulesSync', [], 'tax_rules_sync', {}],
  ['taxRulesMarkApplied', [3], 'tax_rules_mark_applied', { version: 3 }],
];

describe('nativeCommands', () => {
  let sent: { command: string; args: Record<string, unknown> }[];

  beforeEach(() => {
    sent = [];
    setTransport(async (command, args) => {
      sent.push({ command, args });
      return command === 'tax_rules_get' ? { err: { code: 'CLOUD_OFFLINE', message: 'm' } } : { ok: 'reply' };
    });
  });
  afterEach(() => setTransport(null));

  it('has exactly the listed operations', () => {
    expect(Object.keys(nativeCommands).sort()).toEqual(table.map(([op]) => op).sort());
    expect(table).toHaveLength(60);
  });

  it.each(table)('%s sends its arguments as one camelCase record', async (op, args, command, record) => {
    const send = nativeCommands[op] as (...a: unknown[]) => Promise<unknown>;
    const reply = send(...args);
    if (command === 'tax_rules_get') await expect(reply).rejects.toEqual({ code: 'CLOUD_OFFLINE', message: 'm' });
    else await expect(reply).resolves.toBe('reply');
    expect(sent).toHaveLength(1);
    expect(sent[0].command).toBe(command);
    expect(sent[0].args).toEqual(record);
    expect(Object.keys(sent[0].args)).toEqual(Object.keys(record));
  });

  it('answers the same names as the native dispatcher', () => {
    const source = readFileSync(join(repoRoot, 'apps/pos/command_table.cpp'), 'utf8');
    const nativeNames = [...source.matchAll(/\{"([a-z_]+)",\s*CR::/g)].map((m) => m[1]);
    expect(nativeNames).toHaveLength(60);
    expect(table.map(([, , command]) => command).sort()).toEqual(nativeNames.sort());
  });

  it.each([
    ['a byte array', new Uint8Array([0, 128, 255])],
    ['a list of any numbers', [256, -1, 300]],
  ])('sends %s as a plain list of bytes', async (_, bytes) => {
    await nativeCommands.saveFile('b.xlsx', bytes);
    expect(sent[0].args.bytes).toEqual(bytes instanceof Uint8Array ? [0, 128, 255] : [0, 255, 44]);
    expect(Array.isArray(sent[0].args.bytes)).toBe(true);
  });

  it.each([
    ['report 2026/01/02.xlsx', 'report 2026-01-02.xlsx'],
    ['C:\\sales?.csv', 'C--sales-.csv'],
    ['plain.txt', 'plain.txt'],
  ])('sanitises the file name %s', (given, sent) => {
    expect(sanitizeFileName(given)).toBe(sent);
  });
});
