// Text fields styled alike. TextInput filters what is typed by its input mode ("numeric",
// "decimal", "tel") and can upper-case it; the filtered text replaces the typed one. A field
// that reads its own text and says what is wrong with it keeps the text as typed instead.
import { forwardRef, type InputHTMLAttributes, type TextareaHTMLAttributes } from 'react';

import { cn } from './cn';
import { filterInput } from './input_filter';

export const fieldClass =
  'w-full rounded-md border border-line-strong bg-surface px-3 text-ink placeholder:text-faint outline-none transition-[border-color,box-shadow] focus:border-ink/40 focus:ring-2 focus:ring-ink/10 disabled:cursor-not-allowed disabled:opacity-60 aria-[invalid=true]:border-danger';

export interface TextInputProps extends InputHTMLAttributes<HTMLInputElement> {
  uppercase?: boolean;
  /** The input mode only picks the keyboard: nothing typed is dropped ("-5" stays, never 5). */
  keepTyped?: boolean;
}

export const TextInput = forwardRef<HTMLInputElement, TextInputProps>(function TextInput(
  { uppercase = false, keepTyped = false, inputMode, onChange, className, type = 'text', ...props },
  ref,
) {
  return (
    <input
      ref={ref}
      type={type}
      inputMode={inputMode}
      className={cn(fieldClass, 'h-9', uppercase && 'uppercase', className)}
      onChange={(e) => {
        const filtered = filterInput(e.target.value, keepTyped ? undefined : inputMode, uppercase);
        if (filtered !== e.target.value) e.target.value = filtered;
        onChange?.(e);
      }}
      {...props}
    />
  );
});

export const TextArea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function TextArea(
  { className, ...props },
  ref,
) {
  return <textarea ref={ref} className={cn(fieldClass, 'min-h-20 py-2', className)} {...props} />;
});
