// "Bulk add stock": rows of batches brought in at once through the opening-stock import, which
// makes the missing products, makers and units. Rows with mistakes keep the dialog open; after
// an import only the rows that failed stay, each with its reason.
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { isApprovalCancelled, useApprovalOrNull } from '../../auth';
import { errorMessage } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { productLabel } from '../../kit/format';
import { importOpeningStock, listManufacturers, productDetail } from '../../stock';
import { emptyBulkRow, rowProblems, rowWithProduct, toImportRow, type BulkRow } from './bulk_rows';
import { BulkRowFields } from './BulkRowFields';
import { CatalogPicker } from './CatalogPicker';

export interface BulkAddDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

export function BulkAddDialog({ open, onOpenChange }: BulkAddDialogProps) {
  const t = useLookup();
  const approve = useApprovalOrNull();
  const [rows, setRows] = useState<BulkRow[]>(() => [emptyBulkRow()]);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [tried, setTried] = useState(false);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [rowErrors, setRowErrors] = useState<string[]>([]);
  const [catalogFor, setCatalogFor] = useState<string | null>(null);
  const [manufacturers, setManufacturers] = useState<string[]>([]);

  useEffect(() => {
    if (!open) return;
    const first = emptyBulkRow();
    setRows([first]);
    setExpanded(new Set([first.key]));
    setTried(false);
    setMessage(null);
    setRowErrors([]);
    listManufacturers(requireDomainContext()).then(
      (list) => setManufacturers(list.map((m) => m.name)),
      () => setManufacturers([]),
    );
  }, [open]);

  const update = (next: BulkRow) => setRows((all) => all.map((row) => (row.key === next.key ? next : row)));
  const toggle = (key: string) => setExpanded((s) => (s.has(key) ? new Set([...s].filter((k) => k !== key)) : new Set(s).add(key)));
  const addRow = () => {
    const row = emptyBulkRow();
    setRows((all) => [...all, row]);
    setExpanded((s) => new Set(s).add(row.key));
  };

  const save = async () => {
    setTried(true);
    setMessage(null);
    setRowErrors([]);
    if (rows.some((row) => Object.keys(rowProblems(row, true)).length > 0)) {
      setExpanded(new Set(rows.map((row) => row.key)));
      setMessage(t('inventory.bulk.fixRows'));
      return;
    }
    setSaving(true);
    try {
      const owner = await approve('inventory.bulk_stock_added', { rows: rows.length });
      if (owner === null) return;
      const results = await importOpeningStock(requireDomainContext(), owner, rows.map(toImportRow));
      const failed = results.flatMap((result) => {
        const row = rows[result.row - 1];
        return result.status === 'error' && row !== undefined ? [{ row, at: result.row, text: result.message ?? '' }] : [];
      });
      if (failed.length === 0) {
        toast.success(t('inventory.bulk.added', { count: rows.length }));
        onOpenChange(false);
        return;
      }
      setRowErrors(failed.map((f) => `${t('setup.openingStock.row', { row: f.at })}: ${f.text}`));
      setMessage(t('inventory.bulk.partial', { ok: rows.length - failed.length, error: failed.length }));
      setRows(failed.map((f) => f.row));
      setExpanded(new Set(failed.map((f) => f.row.key)));
    } catch (failure) {
      if (!isApprovalCancelled(failure)) setMessage(errorMessage(failure, t));
    } finally {
      setSaving(false);
    }
  };

  const pickFor = async (key: string, productId: string) => {
    try {
      const detail = await productDetail(requireDomainContext(), productId);
      const { product } = detail;
      const picked = { ...product, manufacturerName: detail.manufacturerName, units: detail.units };
      setRows((all) => all.map((row) => (row.key === key ? rowWithProduct(row, picked, productLabel(product.name, product.strength)) : row)));
    } catch (failure) {
      setMessage(errorMessage(failure, t));
    }
  };

  const fromCatalog = (productId: string) => {
    if (catalogFor !== null) void pickFor(catalogFor, productId);
    setCatalogFor(null);
  };

  return (
    <DialogPanel open={open} onOpenChange={(next) => !saving && onOpenChange(next)} title={t('inventory.bulk.title')} className="max-w-[860px]">
      <div className="flex flex-col gap-3">
        {rows.map((row, i) => (
          <BulkRowFields
            key={row.key}
            row={row}
            index={i}
            problems={rowProblems(row, tried)}
            expanded={expanded.has(row.key)}
            manufacturers={manufacturers}
            canRemove={rows.length > 1}
            onChange={update}
            onToggle={() => toggle(row.key)}
            onRemove={() => setRows((all) => all.filter((r) => r.key !== row.key))}
            onCatalog={() => setCatalogFor(row.key)}
            onPick={(productId) => void pickFor(row.key, productId)}
          />
        ))}
      </div>
      <Button variant="secondary" size="sm" className="self-start" onClick={addRow}>
        {t('inventory.bulk.addRow')}
      </Button>
      {rowErrors.length > 0 ? (
        <ul className="text-xs text-danger">
          {rowErrors.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      ) : null}
      <FormError text={message} />
      <DialogActions>
        <Button variant="secondary" disabled={saving} onClick={() => onOpenChange(false)}>
          {t('common.cancel')}
        </Button>
        <Button loading={saving} onClick={() => void save()}>
          {t('inventory.bulk.add')}
        </Button>
      </DialogActions>
      <CatalogPicker open={catalogFor !== null} onOpenChange={(next) => !next && setCatalogFor(null)} onPicked={fromCatalog} />
    </DialogPanel>
  );
}
