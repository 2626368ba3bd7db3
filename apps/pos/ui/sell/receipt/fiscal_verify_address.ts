// Where a customer checks a reported invoice with the tax authority. Printed after
// "Verify at FBR: " on both the thermal and the A4 receipt, so it lives in one place; kept short
// enough to share one line with that label on 58 mm paper.
export const FISCAL_VERIFY_ADDRESS = 'www.fbr.gov.pk';
