// The stock area's entry for what loads on first use, for the inventory screen: the product dialog.
export { ProductDialog, type ProductDialogProps } from './product-dialog/ProductDialog';
