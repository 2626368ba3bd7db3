// A 64 px image preview that takes a click or a dropped file, with upload/replace and remove
// buttons and a hint. It only hands the chosen file over; checking and reading it is the
// caller's.
import { ImageIcon } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';

import { Button } from './Button';
import { cn } from './cn';

export interface ImageUploadProps {
  /** The current image as an address (a data address), or null. */
  value: string | null;
  onFile(file: File): void;
  onRemove(): void;
  uploadLabel: ReactNode;
  replaceLabel: ReactNode;
  removeLabel: ReactNode;
  /** Assistive name of the preview box that opens the file chooser. */
  chooseLabel: string;
  /** Alternative text of the preview image. */
  imageAlt: string;
  hint?: ReactNode;
  accept?: string;
  disabled?: boolean;
  id?: string;
}

export function ImageUpload({
  value,
  onFile,
  onRemove,
  uploadLabel,
  replaceLabel,
  removeLabel,
  chooseLabel,
  imageAlt,
  hint,
  accept = 'image/png,image/jpeg,image/webp',
  disabled = false,
  id,
}: ImageUploadProps) {
  const input = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);
  const choose = () => {
    if (!disabled) input.current?.click();
  };

  return (
    <div className="flex items-center gap-3">
      <button
        type="button"
        aria-label={chooseLabel}
        disabled={disabled}
        onClick={choose}
        onDragOver={(e) => {
          e.preventDefault();
          if (!disabled) setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={(e) => {
          e.preventDefault();
          setDragging(false);
          const file = e.dataTransfer.files[0];
          if (file && !disabled) onFile(file);
        }}
        className={cn(
          'flex size-16 shrink-0 items-center justify-center overflow-hidden rounded-lg border border-dashed border-line-strong bg-surface-2 text-faint outline-none focus-visible:ring-2 focus-visible:ring-ink/30',
          dragging && 'border-ink bg-surface',
          value && 'border-solid',
        )}
      >
        {value ? <img src={value} alt={imageAlt} className="max-h-full max-w-full object-contain" /> : <ImageIcon size={20} />}
      </button>
      <div className="flex flex-col gap-1.5">
        <div className="flex gap-2">
          <Button variant="secondary" size="sm" onClick={choose} disabled={disabled}>
            {value ? replaceLabel : uploadLabel}
          </Button>
          {value ? (
            <Button variant="ghost" size="sm" onClick={onRemove} disabled={disabled}>
              {removeLabel}
            </Button>
          ) : null}
        </div>
        {hint != null ? <p className="text-xs text-muted">{hint}</p> : null}
      </div>
      <input
        ref={input}
        id={id}
        type="file"
        accept={accept}
        className="hidden"
        tabIndex={-1}
        onChange={(e) => {
          const file = e.target.files?.[0];
          // Cleared so that choosing the same file again still reports it.
          e.target.value = '';
          if (file) onFile(file);
        }}
      />
    </div>
  );
}
