// The state of the bill editor's line form: the chosen product and its buyable units, the typed
// fields, the expiry pre-fill, and the add. Choosing a product fills the unit and prices of its
// last posted bill; the product or the batch number changing looks up a known expiry.
import { useEffect, useRef, useState } from 'react';

import { applyFieldErrors, errorMessage } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { materializeCatalogItem, productDetail, type CatalogHit } from '../../stock';
import { buyableUnits, pricePrefill } from './bill_units';
import { EMPTY_LINE_FORM, type LineFormText, type LineUnit } from './line_form';
import { readLineForm, type LineFormErrors } from './line_form_checks';
import { prefillExpiry, type ExpiryFields } from './line_form_prefill';
import { knownBatchExpiry, lastPurchasePrice } from './purchase_lookups';
import { addPurchaseLine } from './purchase_writes';

/** A service's field names on the form's fields; the expiry shows at its month. */
const SERVICE_FIELDS: Readonly<Record<string, keyof LineFormErrors>> = {
  productId: 'productId',
  unitId: 'unitId',
  batchNo: 'batchNo',
  expiry: 'expiryMonth',
  qty: 'qty',
  bonusQty: 'bonusQty',
  tradePrice: 'tradePrice',
  discountBps: 'discountBps',
  tax: 'tax',
  mrp: 'mrp',
};

export function useLineForm(purchaseId: string, actor: SessionUser, onFailure: (text: string | null) => void) {
  const t = useLookup();
  const [form, setForm] = useState<LineFormText>(EMPTY_LINE_FORM);
  const [productId, setProductId] = useState<string | null>(null);
  const [units, setUnits] = useState<LineUnit[]>([]);
  const [unitId, setUnitId] = useState<string | null>(null);
  const [errors, setErrors] = useState<LineFormErrors>({});
  const [adding, setAdding] = useState(false);
  /** Bumped on every reset, so the product box starts empty again. */
  const [generation, setGeneration] = useState(0);
  const formNow = useRef(form);
  formNow.current = form;
  const expiryFilled = useRef<ExpiryFields | null>(null);
  const latestExpiry = useRef(0);

  const setField = (field: keyof LineFormText, value: string) => setForm((f) => ({ ...f, [field]: value }));

  useEffect(() => {
    const asked = ++latestExpiry.current;
    if (productId === null) return;
    knownBatchExpiry(requireDomainContext(), productId, form.batchNo).then(
      (known) => {
        if (asked !== latestExpiry.current) return;
        const { expiryMonth, expiryYear } = formNow.current;
        const next = prefillExpiry({ expiryMonth, expiryYear }, expiryFilled.current, known);
        expiryFilled.current = next.filled;
        setForm((f) => ({ ...f, ...next.fields }));
      },
      // Only a help: without an answer the owner types the expiry.
      () => undefined,
    );
  }, [productId, form.batchNo]);

  const choose = async (hit: CatalogHit): Promise<CatalogHit | null> => {
    setErrors((e) => ({ ...e, productId: undefined, unitId: undefined }));
    setProductId(null);
    setUnits([]);
    setUnitId(null);
    try {
      const ctx = requireDomainContext();
      const product = hit.source === 'master' ? await materializeCatalogItem(ctx, actor, hit.id) : null;
      const id = product?.id ?? hit.id;
      const [detail, last] = await Promise.all([productDetail(ctx, id), lastPurchasePrice(ctx, id)]);
      const offered = buyableUnits(detail.units);
      setProductId(id);
      setUnits(offered);
      const prefill = pricePrefill(offered, last);
      if (prefill === null) {
        setErrors((e) => ({ ...e, productId: t('purchases.editor.noBuyableUnit') }));
      } else {
        setUnitId(prefill.unitId);
        const { tradePrice, mrp } = prefill;
        if (tradePrice !== undefined && mrp !== undefined) setForm((f) => ({ ...f, tradePrice, mrp }));
      }
      const made = detail.product;
      return product === null
        ? null
        : { ...hit, source: 'local', id: made.id, name: made.name, strength: made.strength ?? '', manufacturer: detail.manufacturerName };
    } catch (error) {
      setErrors((e) => ({ ...e, productId: errorMessage(error, t) }));
      return null;
    }
  };

  const unchoose = () => {
    if (productId === null && units.length === 0) return;
    setProductId(null);
    setUnits([]);
    setUnitId(null);
  };

  const reset = () => {
    setForm(EMPTY_LINE_FORM);
    setProductId(null);
    setUnits([]);
    setUnitId(null);
    setErrors({});
    expiryFilled.current = null;
    setGeneration((g) => g + 1);
  };

  const add = async () => {
    const read = readLineForm(form, productId, unitId, t);
    if (!read.ok) {
      setErrors(read.errors);
      return;
    }
    setErrors({});
    setAdding(true);
    onFailure(null);
    try {
      await addPurchaseLine(requireDomainContext(), actor, purchaseId, read.values);
      reset();
    } catch (error) {
      const placed: LineFormErrors = {};
      applyFieldErrors(error, (field, { message }) => {
        const at = SERVICE_FIELDS[field];
        if (at !== undefined) placed[at] ??= message;
      });
      setErrors(placed);
      onFailure(errorMessage(error, t));
    } finally {
      setAdding(false);
    }
  };

  const unit = units.find((u) => u.id === unitId) ?? null;
  return { form, setField, units, unit, setUnitId, errors, adding, generation, choose, unchoose, add };
}
