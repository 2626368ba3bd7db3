// The boot's public entry: what others may use (running the boot, or starting it and its first commands ahead of its screen, the first run, a store's first rows).
export { bootApp, type BootCommands } from './boot_app';
export { startBootAhead, takeBootAhead } from './boot_ahead';
export { sendBootCommandsAhead } from './commands_ahead';
export { setUpStoreHere } from './first_run';
export { ensureStoreRows } from './store_rows';
export { COUNT_DISAGREEING, countDisagreeingBatches, runQuickCheck } from './integrity';
export { BOOT_FIRST_PATHS, resumeAfterBoot, validateBootSearch, type BootFirstPath } from './route';
