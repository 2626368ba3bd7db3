// The maker's credit under the sign-in card, the wizard's rail and the side bar: nothing until
// the app information is known, then one line per piece of the credit text.
import { splitCreditLine } from './credit_line';
import { useAppStore } from '../store/app_store';
import { cn } from '../ui/cn';

export function CreditLine({ className }: { className?: string }) {
  const credit = useAppStore((s) => s.appInfo?.vendorCredit ?? null);
  if (credit === null) return null;
  return (
    <div className={cn('flex flex-col items-center gap-0.5 text-[11px] text-faint', className)}>
      {splitCreditLine(credit).map((line, i) => (
        <span key={i}>{line}</span>
      ))}
    </div>
  );
}
