// The selling area's public entry: what other areas may use.
export { drawerKickBytes, renderSlipEscPos, type SlipOptions } from './escpos';
export {
  apportionRupees,
  apportionSigned,
  includedTax,
  isWholeRupees,
  parseWholeRupees,
  percentInRupees,
  ratioToRupees,
  roundToRupee,
} from './money';
export { wholeRupeeAmount } from './whole_rupee_amount';
