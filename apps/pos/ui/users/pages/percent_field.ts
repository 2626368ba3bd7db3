// The discount-limit field of the user dialogs: its text becomes basis points, or the field's
// own "Enter a number" when it holds no number.
import { fieldFailure } from '../../kit/forms/field_failure';
import { parsePercent, percentToBps } from './discount_percent';

/** The limit in basis points; throws the field's error when the text is no number. */
export function discountBpsFromText(text: string): number {
  const percent = parsePercent(text);
  if (percent === null) throw fieldFailure('maxDiscountBps', 'Enter a number');
  return percentToBps(percent);
}
