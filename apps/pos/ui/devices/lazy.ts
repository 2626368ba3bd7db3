// The devices area's entry for what loads on first use, for the settings screen: the counters page.
export { CountersPage } from './counters/CountersPage';
export type { CountersPageParts, OpenShift, ScreenUser } from './counters/counters_parts';
