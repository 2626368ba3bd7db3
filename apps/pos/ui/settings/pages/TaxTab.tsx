// The tax tab: the fiscal area's Tax page, given this feature's store details save, through
// which the page stores a new NTN.
import { TaxPage, type TaxPageParts } from '../../fiscal/lazy';
import { saveStoreDetails } from '../settings_services';

const parts: TaxPageParts = { saveStoreDetails };

export function TaxTab() {
  return <TaxPage parts={parts} />;
}
