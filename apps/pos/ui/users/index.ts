// The users feature's public entry: what others may use (own settings, who may watch live sales and the change of it).
export { canViewLiveSales, listLiveSalesViewers, liveSalesViewers } from './live_sales_viewers';
export { setLiveSalesViewer } from './live_sales_viewer_change';
export { setMyAutoLock, setMyTheme } from './my_settings';
