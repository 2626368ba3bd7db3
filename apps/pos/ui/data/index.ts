// The data layer's public entry: the context, the driver, plans, audit rows, errors, the
// native-command table and permissions. Areas import from here.
export * from './audit';
export * from './commands';
export * from './context';
export * from './driver';
export * from './errors';
export * from './permissions';
export * from './plan';
export * from './query-builder';
export * from './shell';
