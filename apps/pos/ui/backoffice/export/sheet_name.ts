// A worksheet name made from a report title. Spreadsheet programs refuse names with any of
// * ? : \ / [ ], longer than 31 UTF-16 units, starting or ending with an apostrophe, or
// "History" in any case (a reserved sheet); the workbook library throws on each of them, so a
// statement for "A/B Traders" would fail without this.

const SHEET_NAME_LIMIT = 31;

export function sheetName(title: string): string {
  let name = title.replace(/[*?:\\/[\]]/g, '-');
  if (name.length > SHEET_NAME_LIMIT) {
    let end = SHEET_NAME_LIMIT;
    // Never keep the first half of a surrogate pair without its second.
    const last = name.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end -= 1;
    name = name.slice(0, end);
  }
  name = name.replace(/^'+|'+$/g, '');
  if (name === '') return 'Report';
  return name.toLowerCase() === 'history' ? `${name}-` : name;
}
