// The chosen report's view. Each view reads its own figures, shows its own loader error above
// its table and exports and prints from its own report table; the screen only hands it the
// period and, for the drill-down from company sales, the company.
import type { Period } from '../backoffice';
import { AuditLogReport } from './audit/AuditLogReport';
import { ShiftsReport } from './ops/ShiftsReport';
import { TaxReport } from './ops/TaxReport';
import { TransfersReport } from './ops/TransfersReport';
import type { ReportId } from './report_ids';
import { CompanySalesReport } from './sales/CompanySalesReport';
import { DashboardReport } from './sales/DashboardReport';
import { ProductSalesReport } from './sales/ProductSalesReport';
import { ProfitLossReport } from './sales/ProfitLossReport';
import { SalesByReport } from './sales/SalesByReport';
import { ExpiryReportView } from './stock/ExpiryReportView';
import { PurchasesBySupplierReport } from './stock/PurchasesBySupplierReport';
import { reorderReport } from './stock/reorder_report';
import { ReorderReport } from './stock/ReorderReport';
import { StockValuationReport } from './stock/StockValuationReport';

export interface ReportBodyProps {
  id: ReportId;
  period: Period;
  companyId: string | null;
  onOpen(id: ReportId): void;
  onOpenCompany(manufacturerId: string): void;
}

export function ReportBody({ id, period, companyId, onOpen, onOpenCompany }: ReportBodyProps) {
  switch (id) {
    case 'dashboard':
      return <DashboardReport period={period} onOpen={onOpen} readReorder={reorderReport} />;
    case 'pnl':
      return <ProfitLossReport period={period} />;
    case 'products':
      return <ProductSalesReport period={period} companyId={companyId} />;
    case 'companies':
      return <CompanySalesReport period={period} onOpenCompany={onOpenCompany} />;
    case 'salesBy':
      return <SalesByReport period={period} />;
    case 'purchases':
      return <PurchasesBySupplierReport period={period} />;
    case 'stock':
      return <StockValuationReport />;
    case 'reorder':
      return <ReorderReport />;
    case 'expiry':
      return <ExpiryReportView />;
    case 'transfers':
      return <TransfersReport period={period} />;
    case 'shifts':
      return <ShiftsReport period={period} />;
    case 'audit':
      return <AuditLogReport period={period} />;
    case 'tax':
      return <TaxReport period={period} />;
  }
}
