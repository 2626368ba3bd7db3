// "Product sales": each product's sales of the period, filtered by company, category or salt;
// a row opens the product's invoices.
import { useEffect, useState } from 'react';

import { periodLabel, ReportTable, type Period } from '../../backoffice';
import { FormError } from '../../kit/forms/PageStates';
import { useLookup } from '../../kit/translate/use_lookup';
import { productFilterChoices } from './product_filter_choices';
import { productSalesReport, type ProductSalesRow } from './product_sales';
import { ProductFilters, type ProductFilterValues } from './ProductFilters';
import { ProductInvoicesDialog } from './ProductInvoicesDialog';
import { productColumns } from './sales_columns';
import { useSalesReport } from './use_sales_report';

export interface ProductSalesReportProps {
  period: Period;
  /** A company chosen by drilling down from "Company sales"; null for all. */
  companyId: string | null;
}

const chosen = (id: string) => (id === '' ? undefined : id);

export function ProductSalesReport({ period, companyId }: ProductSalesReportProps) {
  const t = useLookup();
  const [filters, setFilters] = useState<ProductFilterValues>({ companyId: companyId ?? '', categoryId: '', saltId: '' });
  const [opened, setOpened] = useState<ProductSalesRow | null>(null);
  useEffect(() => setFilters((f) => ({ ...f, companyId: companyId ?? '' })), [companyId]);
  const choices = useSalesReport(productFilterChoices, []);
  const report = useSalesReport(
    (ctx) => productSalesReport(ctx, period, { manufacturerId: chosen(filters.companyId), categoryId: chosen(filters.categoryId), genericId: chosen(filters.saltId) }),
    [period.from, period.to, filters.companyId, filters.categoryId, filters.saltId],
  );
  const columns = productColumns(t);
  // On screen the company goes under the medicine's name.
  const medicine = columns[0];
  columns[0] = {
    ...medicine,
    render: (r) => (
      <div className="flex flex-col">
        <span>{medicine.value(r)}</span>
        {r.manufacturer !== '' ? <span className="text-xs text-muted">{r.manufacturer}</span> : null}
      </div>
    ),
  };
  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-lg font-semibold">{t('reports.products.title')}</h2>
      <ProductFilters choices={choices.data} values={filters} onChange={setFilters} />
      {report.error !== null ? <FormError text={report.error} /> : null}
      <ReportTable
        title={t('reports.products.title')}
        subtitle={periodLabel(period)}
        columns={columns}
        rows={report.data ?? []}
        rowKey={(r) => r.productId}
        onRowClick={setOpened}
        loading={report.loading && report.data === null}
      />
      {opened !== null ? <ProductInvoicesDialog period={period} product={opened} onClose={() => setOpened(null)} /> : null}
    </section>
  );
}
