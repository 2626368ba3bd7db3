// The opening stock's file field: a button that opens the file chooser for .xlsx files and also
// takes a dropped one. The field is emptied after each choice, so the same file can be chosen
// again once it is fixed.
import { FileSpreadsheet } from 'lucide-react';
import { useRef, useState } from 'react';

import { cn } from '../../kit/ui/cn';

const XLSX = '.xlsx';

export interface OpeningStockFileDropProps {
  label: string;
  disabled: boolean;
  onFile(file: File): void;
}

export function OpeningStockFileDrop({ label, disabled, onFile }: OpeningStockFileDropProps) {
  const input = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);
  const take = (file: File | undefined) => {
    if (file !== undefined && !disabled && file.name.toLowerCase().endsWith(XLSX)) onFile(file);
  };

  return (
    <>
      <button
        type="button"
        disabled={disabled}
        onClick={() => input.current?.click()}
        onDragOver={(e) => {
          e.preventDefault();
          if (!disabled) setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={(e) => {
          e.preventDefault();
          setDragging(false);
          take(e.dataTransfer.files[0]);
        }}
        className={cn(
          'inline-flex h-9 items-center gap-2 rounded-md border border-dashed border-line-strong bg-surface-2 px-3.5 text-[13px] font-medium text-ink outline-none hover:bg-surface focus-visible:ring-2 focus-visible:ring-ink/30 disabled:cursor-not-allowed disabled:opacity-50',
          dragging && 'border-ink bg-surface',
        )}
      >
        <FileSpreadsheet size={16} />
        {label}
      </button>
      <input
        ref={input}
        type="file"
        accept={XLSX}
        aria-label={label}
        className="hidden"
        tabIndex={-1}
        disabled={disabled}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          take(file);
        }}
      />
    </>
  );
}
