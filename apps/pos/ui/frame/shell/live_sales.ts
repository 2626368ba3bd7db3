// Who may open the live-sales screen: an owner always, a cashier only when the owner listed
// them. The users feature owns the rule, since the live sales read checks it too; the shell
// reads it again whenever the address or the session changes.
export { canViewLiveSales } from '../../users';
