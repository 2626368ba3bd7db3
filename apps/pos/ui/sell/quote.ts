// A priced cart: what the selling screen shows after every change and what a sale saves. All
// amounts are paisa; every amount, discount and total is whole rupees, tax is not (it is the
// part of a tax-inclusive price that is tax).

/** One batch's part of a quote line; a sale writes one sale line row for each. */
export interface BatchAllocation {
  batchId: string;
  batchNo: string;
  expiry: number;
  qtyBase: number;
  /** The batch's MRP per pack. */
  packPrice: number;
  packFactor: number;
  unitCostBase: number;
  amount: number;
  discount: number;
  lineTotal: number;
  tax: number;
  /** The batch expires within the store's expiry alert window. */
  nearExpiry: boolean;
}

export interface QuoteLine {
  /** Position in the cart, from 0. */
  index: number;
  productId: string;
  productName: string;
  strength: string;
  unitId: string;
  unitName: string;
  /** Base units per chosen unit. */
  unitFactor: number;
  /** The product's base unit name, else the chosen unit's. */
  baseUnitName: string;
  /** In the chosen unit. */
  qty: number;
  qtyBase: number;
  /** Per chosen unit at the earliest batch, for display. */
  unitPrice: number;
  taxBps: number;
  rxRequired: boolean;
  controlled: boolean;
  allocations: BatchAllocation[];
  /** Base units no batch could serve. */
  shortBy: number;
  /** Base units free for this line when it was allocated. */
  available: number;
  amount: number;
  /** The line's own discount. */
  lineDiscount: number;
  /** Its share of the bill discount. */
  invoiceDiscount: number;
  /** Line discount, bill share and rounding share; negative when the bill was rounded up. */
  discount: number;
  lineTotal: number;
  tax: number;
  nearExpiry: boolean;
}

export interface Quote {
  lines: QuoteLine[];
  /** The lines' amounts before any discount. */
  subtotal: number;
  /** The lines' discounts after rounding; negative when the bill was rounded up. */
  discount: number;
  /** subtotal − discount: what the customer pays. */
  total: number;
  /** The tax contained in the total. */
  tax: number;
  /** Line and bill discounts before rounding: what the approval limit applies to. */
  staffDiscount: number;
  /** Rounded total minus unrounded total. */
  rounding: number;
  /** The bill was rounded up, so the cashier may round it down instead. */
  canRoundDown: boolean;
  /** staffDiscount in basis points of subtotal, rounded up; 0 when subtotal is 0. */
  discountBps: number;
  customerId: string | null;
  doctorName: string;
  /** No line is short of stock. */
  ok: boolean;
}
