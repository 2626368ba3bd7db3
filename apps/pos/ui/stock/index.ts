// The stock area's public entry: what other areas may use.
export { adjustStock, type AdjustmentInput } from './adjust_stock';
export { batchQtyOnHand, getBatch, productBatches, type Batch, type BatchWithStock } from './batch_reads';
export { setBatchStatus, type BatchStatus } from './batch_status';
export {
  DAY_MS,
  expiryBucket,
  expiryOfMonth,
  formatExpiry,
  isExpired,
  type ExpiryBucket,
  type ExpiryBucketName,
} from './expiry';
export { expiryInput } from './expiry_input';
export { expiryReport, type ExpiryReportRow } from './expiry_report';
export { movementHistory, type MovementHistoryRow, type MovementTransfer } from './movement_history';
export { getMovement, type StockMovement } from './movement_reads';
export { movementStep, movementSteps, type NewMovement } from './movement_step';
export {
  countExpiringBatches,
  countExpiringBatches as countExpiring,
  countReorderProducts,
  countReorderProducts as lowStockCount,
} from './stock_counts';
export { MAX_MONEY_PAISA, MAX_STOCK_QTY, MOVEMENT_RULES, type MovementRule, type StockMovementType } from './stock_limits';
export { costValue, divideRoundHalfUp, sameUnitPrice, unitCostBase, type ExactInt, type PurchaseLineCost } from './unit_cost';
export { writeOffBatch } from './write_off';
export { changeBarcodeUnit, linkBarcode, unlinkBarcode, type ProductBarcode } from './products/barcodes';
export { createUnitsProblem, plannedUnits } from './products/create_checks';
export { createProduct, type CreateProductOptions } from './products/create_product';
export { listStrengths, productDetail, type ProductDetail } from './products/product_detail';
export {
  barcodeLinkInput,
  genericLinkInput,
  productCreateInput,
  productUpdateInput,
  referenceNameInput,
  unitAddInput,
  unitUpdateInput,
  type BarcodeLinkInput,
  type GenericLinkInput,
  type ProductCreateInput,
  type ProductInput,
  type ReferenceNameInput,
  type UnitAddInput,
  type UnitUpdateInput,
} from './products/product_inputs';
export { findProduct, getProduct, type Product } from './products/product_reads';
export { productInUse, unitsInUse } from './products/product_use';
export { deleteProduct, PRODUCT_IN_USE, setProductActive, updateProduct } from './products/product_writes';
export { saltLinkSteps } from './products/salt_steps';
export {
  createCategory,
  createGeneric,
  createManufacturer,
  deleteCategory,
  listCategories,
  listGenerics,
  listManufacturers,
  type Category,
  type Generic,
  type Manufacturer,
} from './products/reference_lists';
export { barcodeTakenText, releaseBarcodeSteps } from './products/release_barcode';
export { linkGeneric, unlinkGeneric } from './products/salts';
export { ean13CheckDigit, fnv1a64, generateStoreBarcode, storeBarcodeOf } from './products/store_barcode';
export { findUnit, getUnit, liveUnits, type ProductUnit } from './products/unit_reads';
export { addUnit, removeUnit, UNIT_IN_USE, updateUnit } from './products/units';
export { applyTaxRuleBook } from './tax-rules/apply_tax_rule_book';
export {
  findTaxRule,
  longestPctRule,
  matchesTaxRule,
  productKey,
  taxBpsFromBook,
  type TaxRule,
  type TaxRuleBook,
  type TaxSubject,
} from './tax-rules/tax_rule_book';
export { bookOf, runTaxRuleSync, TAX_RULES_CHANGED } from './tax-rules/tax_rule_sync';
export { useTaxRules, useTaxRuleSync } from './tax-rules/use_tax_rules';
export { pctCodeFromName, PCT_NAME_RULES, suggestPctCode, type PctInput } from './pct/pct_classifier';
export { formatPctCode, isNonMedicineCategory, ITEM_PCT_CODES, MEDICINE_PCT_CODES, NON_MEDICINE_CATEGORIES } from './pct/pct_codes';
export {
  fillPctCodes,
  productsWithoutPct,
  suggestPctCodeFor,
  suggestPctCodes,
  type PctProduct,
  type PctSuggestion,
} from './pct/pct_suggestions';
export { pctSuggestionSource } from './pct/pct_suggestion_source';
export { PctField, type PctFieldProps } from './pct/PctField';
export { PctGuideDialog, type PctGuideDialogProps } from './pct/PctGuideDialog';
export { filterPctGuide, pctGuideEntries, type PctGuideEntry } from './pct/pct_guide_filter';
export { normalizedLike, normalizeSearchText, SEARCH_IGNORED_CHARACTERS } from './search/search_text';
export { narrowingWords, productSearchWhere, searchNarrowing, type ProductSearchOptions, type SearchNarrowing } from './search/product_search_where';
export { inNameWalk, NAME_WALK_READ, NAME_WALK_ROWS, nameWalkRead, pageThroughNameWalk } from './search/name_order_walk';
export { findTypoMatches, fuzzyDistance, TYPO_MATCH_LIMIT, typoBudget } from './search/typo_matches';
export { searchWithTypoRetry } from './search/typo_retry';
export { COMMON_WORD_ENTRIES, NAME_INDEX_READ, SEARCH_INDEX_READ, searchStoreFilter } from './search/search_index';
export { searchCatalog, type CatalogHit, type CatalogSearchOptions } from './search/search_catalog';
export { ftsPrefixQuery } from './search/fts_prefix_query';
// The catalogue's two statements and its row reader, also timed and used alone by the benchmarks.
export { CATALOG_BARCODE_SQL, CATALOG_FTS_SQL, catalogItemOfRow, getCatalogItem, type CatalogItem } from './search/catalog_items';
export { materializeCatalogItem, type MaterializeOptions } from './search/materialize_catalog_item';
// The revive rule of manufacturer, category and generic rows that new products are filed under.
export { lowerCaseKey, referenceIndex, referenceRow, type ReferenceIndex, type ReferenceRow, type ReferenceTable } from './search/reference_row';
export {
  catalogCandidateNames,
  catalogDisplayName,
  matchesCatalogItem,
  stripCompanySuffix,
  type CatalogNameParts,
} from './search/catalog_names';
export {
  DOSAGE_FORM_BASE_UNITS,
  packFromUnits,
  unitsPlanFromCatalog,
  type CatalogPack,
  type StoreUnit,
  type UnitsPlan,
} from './search/catalog_pack';
export { CATALOG_KIND_CATEGORIES, catalogKindLabel } from './search/catalog_kinds';
export { describePack } from './search/pack_text';
export { suggestSalts, type SaltSuggestion } from './search/suggest_salts';

// The inventory list's reads: products with their stock figures, their count, the racks in use.
export {
  countInventory,
  countInventoryTabs,
  DEFAULT_EXPIRY_ALERT_DAYS,
  DEFAULT_PAGE_SIZE,
  listInventory,
  listRacks,
  MAX_PAGE_SIZE,
  readInventoryRows,
  type InventoryFilters,
  type InventoryRow,
  type InventoryTabCounts,
  type PackUnit,
  type StockFilter,
} from './inventory/inventory_reads';
// Opening stock: the template and its reader, the row check and the import.
export { OPENING_STOCK_COLUMNS } from './opening-stock/opening_stock_columns';
export { buildOpeningStockTemplate, downloadOpeningStockTemplate } from './opening-stock/opening_stock_template';
export { OpeningStockFileError, readOpeningStockWorkbook, type OpeningStockCandidate } from './opening-stock/opening_stock_reader';
export { checkOpeningStockRow, OpeningStockRow, type OpeningStockRowInput } from './opening-stock/opening_stock_row';
export { importOpeningStock, type OpeningStockResult } from './opening-stock/import_opening_stock';
export { OpeningStockImportPanel, type OpeningStockImportPanelProps } from './opening-stock/OpeningStockImportPanel';
export { OpeningStockImportDialog, type OpeningStockImportDialogProps } from './opening-stock/OpeningStockImportDialog';

// The product form's lists and rules that the bulk stock rows share (the dialog is in lazy.ts).
export { DOSAGE_FORM_DEFAULTS, dosageFormDefaults, type DosageFormUnits } from './product-dialog/dosage_form_defaults';
export { ADJUSTMENT_REASONS, COMMON_CATEGORIES, DOSAGE_FORMS, STRENGTHS, strengthSuggestions, UNIT_NAMES } from './product-dialog/product_lists';
export {
  existingReorderUnit,
  newProductReorderUnit,
  reorderLevelShown,
  reorderLevelToBase,
  type ReorderUnit,
} from './product-dialog/reorder_level';
