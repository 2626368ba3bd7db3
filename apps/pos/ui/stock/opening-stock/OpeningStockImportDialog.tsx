// The inventory's "Import from Excel": the opening-stock panel in a dialog, acting as an owner
// who approves the import; a cancelled approval imports nothing and says nothing.
import { useApprovalOrNull } from '../../auth';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { OpeningStockImportPanel } from './OpeningStockImportPanel';

export interface OpeningStockImportDialogProps {
  /** Mounted to be shown, unless told otherwise. */
  open?: boolean;
  onOpenChange(open: boolean): void;
  onImported?(count: number): void;
}

export function OpeningStockImportDialog({ open = true, onOpenChange, onImported }: OpeningStockImportDialogProps) {
  const t = useLookup();
  const approve = useApprovalOrNull();
  return (
    <DialogPanel
      open={open}
      onOpenChange={onOpenChange}
      title={t('inventory.excelImport.title')}
      description={t('inventory.excelImport.description')}
      className="max-w-[560px]"
    >
      <OpeningStockImportPanel actor={() => approve('inventory.stock_imported')} onImported={onImported} />
      <DialogActions>
        <Button variant="secondary" onClick={() => onOpenChange(false)}>
          {t('common.close')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
