// The settings feature's public entry: what others may use (My preferences, the printer form, updates, the shown tabs).
export { MyPreferencesDialog } from './pages/MyPreferencesDialog';
export { shownSettingsTabs } from './pages/built_tabs';
export { PrinterForm, type PrinterFormProps } from './printer/PrinterForm';
export { savePreferences, updateStorePreferences } from './settings_services';
export { UpdatesCard } from './updates/UpdatesCard';
export { useUpdateToast } from './updates/use_update_toast';
