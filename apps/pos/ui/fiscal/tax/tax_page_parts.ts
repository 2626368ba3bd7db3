// What the tax page is handed from the settings feature, which imports this area and so cannot
// be imported by it: the store details save, through which a new NTN is stored.
import type { DomainContext } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import type { StoreSettings } from '../../kit/store/store_settings';

/** The store details as the store form saves them. */
export interface StoreDetailsFields {
  storeName: string;
  drugLicenseNo: string;
  address: string;
  phone: string;
  ntn: string;
  strn: string;
  logo: string | null;
  receiptFooter: string;
}

export interface TaxPageParts {
  saveStoreDetails(ctx: DomainContext, user: SessionUser, details: StoreDetailsFields): Promise<StoreSettings>;
}

/** The stored details with another NTN. */
export function detailsWithNtn(s: StoreSettings, ntn: string): StoreDetailsFields {
  return {
    storeName: s.storeName ?? '',
    drugLicenseNo: s.drugLicenseNo ?? '',
    address: s.address ?? '',
    phone: s.phone ?? '',
    ntn,
    strn: s.strn ?? '',
    logo: s.logo ?? null,
    receiptFooter: s.receiptFooter ?? '',
  };
}
