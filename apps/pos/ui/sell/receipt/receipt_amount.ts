// Money on the thermal receipt: whole rupees with thousands commas and no currency word, so
// the amounts line up in their narrow column.

/** 123456 paisa → "1,235"; negative amounts get a leading "-". */
export function receiptAmount(paisa: number): string {
  const rupees = Math.floor((Math.abs(paisa) + 50) / 100);
  const grouped = String(rupees).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return paisa < 0 ? `-${grouped}` : grouped;
}
