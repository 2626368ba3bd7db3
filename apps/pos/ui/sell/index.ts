// The selling area's public entry.
export { drawerKickBytes, renderSlipEscPos, slipColumns, type PaperWidth, type SlipOptions } from './escpos';
