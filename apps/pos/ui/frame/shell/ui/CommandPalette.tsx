// The command palette (Ctrl+K): find a medicine and open it in the inventory, a customer on the
// customers page, print a duplicate of an invoice found by its number, go to any screen this user may open, the settings pages for
// those who manage them, and the lock and sign-out actions, and "Back up now" for those who may
// back up. Choosing an item closes the palette before its action runs; a failed action shows its
// error as a toast.
import { useNavigate } from '@tanstack/react-router';
import { DatabaseBackup, Lock, LogOut, Pill, Printer, Settings, UserRound } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { toast } from 'sonner';

import { errorMessage, nativeCommands, type DomainContext } from '../../../data';
import { formatRupees } from '../../../kit/format/money';
import { productLabel } from '../../../kit/format/text';
import { requireDomainContext } from '../../../kit/store/require_domain_context';
import type { SessionUser } from '../../../kit/store/session_user';
import { useLookup } from '../../../kit/translate/use_lookup';
import {
  buildSaleReceipt,
  findSaleByInvoice,
  fiscalSandbox,
  listCustomers,
  printReceiptA4,
  receiptBrand,
  searchSellable,
  type Customer,
  type Sale,
  type SellableProduct,
} from '../../../sell';
import { shownSettingsTabs } from '../../../settings';
import { useAppStore } from '../../../kit/store/app_store';
import { Kbd } from '../../../kit/ui/Kbd';
import { PaletteDialog, PaletteEmpty, PaletteGroup, PaletteInput, PaletteItem, PaletteList } from '../../../kit/ui/Palette';
import { navLabelKey, type NavFlags } from '../nav';
import { navKeyHint, paletteActions, paletteGoTo, scorePaletteItem, type PaletteAction } from '../palette';
import { lockSession, signOutSession } from './session_actions';
import { usePaletteSearch } from './use_palette_search';

/** Actions whose areas exist in this program. */
const AVAILABLE_ACTIONS: ReadonlySet<PaletteAction> = new Set<PaletteAction>(['backup', 'lock', 'signOut']);

const SEARCHES = {
  searchSellable: (text: string, limit: number) => searchSellable(requireDomainContext(), text, limit),
  listCustomers: (query: string, limit: number) => listCustomers(requireDomainContext(), { query, limit }),
  findSaleByInvoice: (invoiceNo: string) => findSaleByInvoice(requireDomainContext(), invoiceNo),
};

/** A duplicate of a saved sale on A4, as it reads now (its balance and fiscal state included). */
async function printInvoiceA4(ctx: DomainContext, saleId: string): Promise<void> {
  const receipt = await buildSaleReceipt(ctx, saleId, receiptBrand(), { duplicate: true, sandbox: await fiscalSandbox() });
  await printReceiptA4(receipt);
}

interface Entry {
  id: string;
  label: string;
  /** Small text after the label. */
  detail?: string;
  icon: ReactNode;
  hint?: string | null;
  run(): Promise<unknown> | void;
}

export function CommandPalette({
  open,
  onOpenChange,
  user,
  flags,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  user: SessionUser;
  flags: NavFlags;
}) {
  const t = useLookup();
  const navigate = useNavigate();
  const lanMode = useAppStore((s) => s.lanMode);
  const [query, setQuery] = useState('');
  const results = usePaletteSearch<SellableProduct, Customer, Sale>(query, user, SEARCHES);

  const setOpen = (next: boolean) => {
    if (!next) setQuery('');
    onOpenChange(next);
  };

  const choose = (entry: Entry) => {
    setOpen(false);
    Promise.resolve()
      .then(() => entry.run())
      .catch((error: unknown) => toast.error(errorMessage(error, t)));
  };

  const productEntries: Entry[] = results.products.map((product) => ({
    id: `product ${product.productId}`,
    label: productLabel(product.name, product.strength),
    detail: product.manufacturer,
    icon: <Pill size={16} aria-hidden="true" />,
    run: () => navigate({ to: '/app/inventory', search: { q: product.name } }),
  }));

  const customerEntries: Entry[] = results.customers.map((customer) => ({
    id: `customer ${customer.id}`,
    label: customer.name,
    // What the customer owes; nothing for a settled or credited account.
    detail: customer.balance > 0 ? formatRupees(customer.balance) : undefined,
    icon: <UserRound size={16} aria-hidden="true" />,
    run: () => navigate({ to: '/app/customers', search: { q: customer.name } }),
  }));

  const sale = results.invoice;
  const invoiceEntries: Entry[] =
    sale === null
      ? []
      : [
          {
            id: `invoice ${sale.id}`,
            label: t('palette.printInvoice', { invoice: sale.invoiceNo, total: formatRupees(sale.total) }),
            icon: <Printer size={16} aria-hidden="true" />,
            run: () => printInvoiceA4(requireDomainContext(), sale.id),
          },
        ];

  const goTo = paletteGoTo(user, flags, lanMode);
  // Only the pages the settings screen has a tab for: any other address would land on its first tab.
  const settingsPaths = new Set(shownSettingsTabs(lanMode === 'main', user).map((tab) => tab.path));
  const goToEntries: Entry[] = [
    ...goTo.nav.map((item) => {
      const Icon = item.icon;
      return {
        id: `nav-${item.key}`,
        label: t(navLabelKey(item.key)),
        icon: <Icon size={16} aria-hidden="true" />,
        hint: navKeyHint(item),
        run: () => navigate({ to: item.path }),
      };
    }),
    ...goTo.settings.filter((page) => settingsPaths.has(page.path)).map((page) => ({
      id: `settings-${page.page}`,
      label: t('palette.settingsPage', { page: t(page.labelKey) }),
      icon: <Settings size={16} aria-hidden="true" />,
      run: () => navigate({ to: page.path }),
    })),
  ];

  const actionEntry = (action: PaletteAction): Entry => {
    switch (action) {
      case 'backup':
        return {
          id: 'backup',
          label: t('backup.now'),
          icon: <DatabaseBackup size={16} aria-hidden="true" />,
          run: async () => {
            await nativeCommands.createBackup();
            toast.success(t('backup.done'));
          },
        };
      case 'lock':
        return { id: 'lock', label: t('palette.lock'), icon: <Lock size={16} aria-hidden="true" />, run: lockSession };
      case 'signOut':
        return {
          id: 'signOut',
          label: t('shell.signOut'),
          icon: <LogOut size={16} aria-hidden="true" />,
          run: async () => {
            await signOutSession();
            await navigate({ to: '/login', replace: true });
          },
        };
    }
  };
  const actionEntries: Entry[] = paletteActions(user)
    .filter((action) => AVAILABLE_ACTIONS.has(action))
    .map(actionEntry);

  const matches = (entry: Entry) => query.trim() === '' || scorePaletteItem(entry.label, query) > 0;
  const groups = [
    { heading: t('palette.invoice'), entries: invoiceEntries },
    { heading: t('palette.products'), entries: productEntries },
    { heading: t('palette.customers'), entries: customerEntries },
    { heading: t('palette.goTo'), entries: goToEntries.filter(matches) },
    { heading: t('palette.actions'), entries: actionEntries.filter(matches) },
  ].filter((group) => group.entries.length > 0);

  return (
    <PaletteDialog open={open} onOpenChange={setOpen} label={t('palette.label')}>
      <PaletteInput value={query} onValueChange={setQuery} placeholder={t('palette.placeholder')} />
      <PaletteList>
        <PaletteEmpty>{t('palette.empty')}</PaletteEmpty>
        {groups.map((group) => (
          <PaletteGroup key={group.heading} heading={group.heading}>
            {group.entries.map((entry) => (
              <PaletteItem key={entry.id} value={entry.id} onSelect={() => choose(entry)}>
                <span className="text-muted">{entry.icon}</span>
                <span className="min-w-0 flex-1 truncate">
                  {entry.label}
                  {entry.detail ? <span className="ml-1 text-xs text-muted"> {entry.detail}</span> : null}
                </span>
                {entry.hint ? <Kbd>{entry.hint}</Kbd> : null}
              </PaletteItem>
            ))}
          </PaletteGroup>
        ))}
      </PaletteList>
    </PaletteDialog>
  );
}
