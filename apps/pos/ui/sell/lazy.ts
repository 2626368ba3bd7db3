// The selling area's entry for what loads on first use, for the settings screen: the close-shift window.
export { CloseShiftDialog, type CloseShiftDialogProps } from './pages/CloseShiftDialog';
