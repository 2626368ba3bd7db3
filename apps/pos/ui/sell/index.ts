// The selling area's public entry: what other areas may use.
export { drawerKickBytes, renderSlipEscPos, type SlipOptions } from './escpos';
