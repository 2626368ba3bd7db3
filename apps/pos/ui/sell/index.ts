// The selling area's public entry.
export { drawerKickBytes, renderSlipEscPos, type SlipOptions } from './escpos';
