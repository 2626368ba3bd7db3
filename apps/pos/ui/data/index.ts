// The data layer's public entry: the context, the driver, plans, audit rows, errors, substring
// search, the native-command table and permissions. Areas import from here.
export * from './audit';
export * from './commands';
export * from './context';
export * from './driver';
export * from './errors';
export * from './like_contains';
export * from './permissions';
export * from './plan';
export * from './query-builder';
export * from './shell';
