// The stock area's public entry: what other areas may use.
export { countExpiringBatches, countReorderProducts } from './stock_counts';
