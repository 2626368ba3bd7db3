// The users feature's public entry: what others may use (own settings, who may watch live sales).
export { listLiveSalesViewers, liveSalesViewers } from './live_sales_viewers';
export { setMyAutoLock, setMyTheme } from './my_settings';
