// The data layer's public entry: the context, the driver, plans, audit rows, errors, id lists in
// parts, a report's reader lanes, substring search and its words, the store filter, the
// native-command table, permissions and writes of unknown outcome. Areas import from here.
export * from './abandoned_reads';
export * from './audit';
export * from './commands';
export * from './context';
export * from './driver';
export * from './errors';
export * from './id_chunks';
export * from './like_contains';
export * from './outcome';
export * from './permissions';
export * from './plan';
export * from './query-builder';
export * from './read_ahead';
export * from './reader_lanes';
export * from './repeated_insert';
export * from './search_words';
export * from './shell';
export * from './store_filter';
