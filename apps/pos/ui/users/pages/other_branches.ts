// Whether the business has branches besides this store, which is what makes the transfers right
// worth offering. The cloud is asked first; when it cannot answer, the list it gave last time.
import { nativeCommands, type DomainContext } from '../../data';
import { readCachedBranches, type Branch } from '../../transfers';

export async function hasOtherBranches(
  ctx: DomainContext,
  fetchBranches: () => Promise<Branch[]> = nativeCommands.clientBranches,
): Promise<boolean> {
  let branches: Branch[];
  try {
    branches = await fetchBranches();
  } catch {
    branches = (await readCachedBranches(ctx)).branches;
  }
  return branches.some((branch) => branch.storeId !== ctx.storeId);
}
