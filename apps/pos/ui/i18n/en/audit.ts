// Texts of the audit log: each action's name and, where it has one, its sentence. Keys are the
// action codes of AUDIT_ACTIONS, each a single key with its dots, in that list's order.
// Sentences take {{name}} (who did it) and the row's details; a detail called "name" arrives
// as {{itemName}}.
export const audit = {
  action: {
    'purchasing.draft_created': 'Purchase bill started',
    'purchasing.line_added': 'Purchase line added',
    'purchasing.line_removed': 'Purchase line removed',
    'purchasing.draft_discarded': 'Purchase draft discarded',
    'purchasing.purchase_posted': 'Purchase posted',
    'purchasing.return_created': 'Goods returned to a supplier',
    'purchasing.payment_recorded': 'Supplier payment recorded',
    'purchasing.refund_received': 'Money received from a supplier',
    'purchasing.opening_balance_set': 'Supplier opening balance set',
    'purchasing.supplier_created': 'Supplier added',
    'purchasing.supplier_updated': 'Supplier changed',
  },
  sentence: {
    'purchasing.line_added': '{{name}} added a line to a purchase bill',
    'purchasing.line_removed': '{{name}} removed a line from a purchase bill',
    'purchasing.purchase_posted': '{{name}} posted a purchase bill',
    'purchasing.return_created': '{{name}} returned goods to a supplier',
    'purchasing.payment_recorded': '{{name}} paid a supplier {{amount}}',
    'purchasing.refund_received': '{{name}} saved {{amount}} received from a supplier',
    'purchasing.opening_balance_set': "{{name}} set a supplier's opening balance to {{openingBalance}} (was {{previous}})",
    'purchasing.supplier_created': '{{name}} added supplier {{itemName}}',
  },
};
