// The selling area's public entry: what other areas may use.
export { drawerKickBytes, renderSlipEscPos, type SlipOptions } from './receipt/escpos';
export {
  FISCAL_SERVICE_FEE_PAISA,
  type PayToAccount,
  type ReceiptBrand,
  type ReceiptData,
  type ReceiptFiscal,
  type ReceiptLine,
  type ReceiptPayment,
} from './receipt/receipt_data';
// The A4 receipt and its print flow; escapeHtml and printHtml also serve statements and report printouts.
export { escapeHtml } from '../kit/print/escape_html';
export { fiscalSandbox, softwareRegistrationNo } from './receipt/fiscal_connection';
export { printHtml } from '../kit/print/print_html';
export { printReceiptA4 } from './receipt/print_receipt_a4';
export { printRawDocument, printReceipt, type PrinterSettings, type PrintResult } from './receipt/print_receipt';
export { formatA4Amount, renderReceiptHtml, type ReceiptHtmlOptions } from './receipt/receipt_html';
// Receipt data: a saved sale read back as one receipt record, and the shop's brand lines.
export { buildSaleReceipt, type SaleReceiptOptions } from './receipt/build_sale_receipt';
export { receiptBrand } from './receipt/receipt_brand';
// Thermal receipts: the ESC/POS builder, text folding and columns, the receipt renderer and the logo rasters.
export { EscPosBuilder, type EscPosAlign } from './receipt/escpos_builder';
export { fiscalLogoRaster, storeLogoRaster } from './receipt/logo_rasters';
export type { RasterImage } from './receipt/raster_image';
export { rasterizeImage } from './receipt/rasterize_image';
export { receiptAmount } from './receipt/receipt_amount';
export { toReceiptAscii } from './receipt/receipt_ascii';
export { renderReceiptEscPos, type EscPosOptions } from './receipt/render_receipt_escpos';
export { padBetween, receiptColumns, wrapWords } from './receipt/text_layout';
export {
  apportionRupees,
  apportionSigned,
  includedTax,
  isWholeRupees,
  percentInRupees,
  ratioToRupees,
  roundToRupee,
} from '../kit/money/money';
export { parseWholeRupees } from '../kit/format/money';
export { wholeRupeeAmount } from './whole_rupee_amount';
// Document numbers, the sale input, the owner approver and the reads of saved sales.
export { customerBalance } from './customer_balance';
export {
  allocateDocumentNumber,
  DEFAULT_INVOICE_PREFIX,
  documentYear,
  formatDocumentNumber,
  invoiceSequenceName,
  previewInvoiceNumber,
  type DocumentNumber,
} from './document_numbers';
export { verifyOwnerApprover } from './owner_approver';
export {
  loadSaleDetail,
  type SaleDetail,
  type SaleDetailCustomer,
  type SaleDetailLine,
  type SaleDetailPayment,
  type SaleLine,
  type SalePayment,
} from './sale_detail';
export { PaymentInput, SaleInput, type ValidSaleInput } from './sale_input';
export { countSales, listSales, type SaleFilter, type SaleListRow } from './sale_list';
export { assertSaleNotSaved, findSaleById, findSaleByInvoice, type Sale } from './sale_reads';

// Cart pricing.
export { allocateFefo, type FefoList, type SellableBatch } from './allocate_fefo';
export { roundBillTotal, spreadRounding, type RoundedBill, type RoundingOptions } from './bill_rounding';
export { CartInput, CartLineInput, Discount, MAX_CART_LINES, type ValidCart } from './cart_input';
export { discountAmount, withinDiscountLimit } from './discounts';
export type { BatchAllocation, Quote, QuoteLine } from './quote';
export { quoteCart } from './quote_cart';

// Shifts: the store's switch, a user's open shift and the check of cash-moving documents, opening, summary and closing.
export { closeShift, type CloseShiftInput } from './shifts/close_shift';
export { openShift, type OpenShiftInput } from './shifts/open_shift';
export { requireOpenShift } from './shifts/require_open_shift';
export { assertShiftOnThisDevice, isShiftOnThisDevice, shiftDeviceName } from './shifts/shift_device';
export { findOpenShift, listShifts, type ListShiftsOptions, type Shift, type ShiftListEntry } from './shifts/shift_reads';
export { usesShifts } from '../kit/store/store_settings';
export { summarizeShift, type ShiftAccountFigures, type ShiftExpense, type ShiftSummary } from './shifts/shift_summary';

// Saving a sale: the checks in their order, then one plan.
export { completeSale, type CompletedSale } from './complete_sale';

// Returns: the input, the refund of a line, saving a return and reading it back.
export { ReturnInput, ReturnLineInput, type ValidReturnInput } from './returns/return_input';
export { refundForLine, type RefundableLine } from './returns/refund_for_line';
export { processReturn } from './returns/process_return';
export { assertReturnNotSaved, findReturnById, type SaleReturn } from './returns/return_reads';
// The return dialog the selling screen and the recent sales open.
export { ReturnDialog, type ReturnDialogProps } from './returns/ReturnDialog';

// Payments of a sale: the rows the cashier fills in and what they come to.
export {
  creditOffRows,
  creditOnRows,
  defaultPaymentRows,
  newPaymentRow,
  removePayment,
  splitPayment,
  typePaymentAmount,
  updatePaymentRow,
  type PaymentRow,
} from './payments/payment_rows';
export { planPayments, type PaymentError, type PaymentField, type PaymentPlan, type PlannedPayment } from './payments/plan_payments';
// The selling screen's right-hand panel: the bill, the payment rows and the complete button.
export { canComplete, type CompleteState } from './payments/can_complete';
export type { PaymentsCustomer } from './payments/payments_customer';
export { PaymentsPanel, type PaymentsPanelProps } from './payments/PaymentsPanel';

// Writes whose answer was lost on a counter: the screen hooks that keep a write's id and look it up.
export { useIdempotentId } from '../kit/store/use_idempotent_id';
export { useWatchPendingSale } from '../kit/store/use_watch_pending_sale';

// Held carts and the cart autosave.
export { autosaveCart, loadAutosaveCart, type AutosavedCart } from './held-carts/autosave_cart';
export { countHeldCarts, discardHeldCart, holdCart, listHeldCarts, recallHeldCart, type HeldCart } from './held-carts/held_carts';

// Sellable products: what the counter searches, scans and sells, and the substitutes of a product out of stock.
export { barcodeOwner, findByBarcode, type BarcodeOwner } from './sellable/barcode_reads';
export { findSubstitutes, type Substitute } from './sellable/find_substitutes';
export { pickDefaultUnit, type DefaultUnitCandidate } from './sellable/pick_default_unit';
export { searchSellable } from './sellable/search_sellable';
export {
  getSellableProduct,
  sellableProducts,
  type SellableProduct,
  type SellableUnit,
} from './sellable/sellable_products';
// The selling screen's search box and its dialogs; the Enter decision and the result line they follow.
export { decideEnter, isScannedCode, type EnterAction, type EnterState } from './sellable/enter_decision';
export { resultLine, type ResultLine } from './sellable/result_line';
export { SELL_SEARCH_LIMIT, SellSearchBox, type SellSearchBoxProps } from './sellable/SellSearchBox';
export { SubstitutesDialog, type SubstitutesDialogProps } from './sellable/SubstitutesDialog';
export { UnknownBarcodeDialog, type UnknownBarcodeDialogProps } from './sellable/UnknownBarcodeDialog';

// Missed sales and quick receive: what the shelf could not serve, noted for the reorder list, and
// stock that arrived entered at the counter as a new batch.
export { dismissMissedSales } from './missed/dismiss_missed_sales';
export { MissedSaleInput, type ValidMissedSale } from './missed/missed_sale_input';
export { listMissedSales, unlistedMissedSales, type MissedSale, type UnlistedMissedSale } from './missed/missed_sale_reads';
export { recordMissedSale } from './missed/record_missed_sale';
export { quickReceive } from './quick-receive/quick_receive';
export { QuickReceiveInput, type ValidQuickReceive } from './quick-receive/quick_receive_input';
// The dialogs the selling screen opens for them.
export { MissedSaleDialog, type MissedSaleDialogProps } from './missed/MissedSaleDialog';
export { QuickReceiveDialog, type QuickReceiveDialogProps } from './quick-receive/QuickReceiveDialog';

// Live sales: the day's bills as the counters make them, for the live sales screen.
export { LIVE_SALES_LIMIT, listLiveSales, type LiveSalesWindow } from './live/list_live_sales';
export type { LiveSale, LiveSaleItem, LiveSalePayment } from './live/live_sale';

// Customers and credit: the inputs, the reads with balances, adding and changing customers, and payments on account.
export { CustomerFilter, CustomerInput, CustomerPaymentInput, type ValidCustomerInput } from './customers/customer_input';
export {
  countCustomers,
  CUSTOMER_LEDGER_PAGE,
  customerOpeningBalance,
  exportCustomers,
  findCustomerPayment,
  getCustomer,
  listCustomerLedger,
  listCustomers,
  totalReceivables,
  type Customer,
  type CustomerLedgerEntry,
  type CustomerPayment,
  type LedgerCursor,
} from './customers/customer_reads';
export { createCustomer, setCustomerActive, updateCustomer } from './customers/customer_writes';
export { receiveCustomerPayment } from './customers/receive_payment';
// The customer screens other areas show: the dialogs of the customers page and the selling screen's picker.
export { CustomerDialog, type CustomerDialogProps } from './customers/CustomerDialog';
export { CustomerPicker, type CustomerPickerProps } from './customers/CustomerPicker';
export { ReceivePaymentDialog, type ReceivePaymentDialogProps } from './customers/ReceivePaymentDialog';
export { StatementDialog, type StatementDialogProps } from './customers/StatementDialog';

// The selling screen: its cart and the cart's stored form, the rules of its fields and the
// short wait for a fiscal number after a sale.
export { cartInput, EMPTY_CART, fromCartPayload, newLineKey, toCartPayload, type Cart, type CartLine, type CartPayload } from './screen/cart';
export { completionBlock, type CompletionBlock, type CompletionState } from './screen/completion_block';
export { discountInputText, readDiscountInput, type DiscountReading } from './screen/discount_input';
export { maxLineQty, readQuantityInput } from './screen/quantity_field';
export { waitForFiscalNumber } from './screen/wait_for_fiscal_number';
export { useCart, type CartState } from './screen/use_cart';
export { mirrorRecord, restoreCartMirror, type MirroredCart, type PendingSale, type RestoredCart } from './screen/counter_mirror';
