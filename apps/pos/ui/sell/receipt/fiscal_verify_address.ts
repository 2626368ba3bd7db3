// Where a customer checks a reported sale, printed under its QR code after "Verify at FBR: ".
// Short enough to share one 58 mm line with that label.
export const FISCAL_VERIFY_ADDRESS = 'www.fbr.gov.pk';
