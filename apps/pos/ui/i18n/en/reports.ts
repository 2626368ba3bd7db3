// The reports' texts: the report table's bar, its empty and total rows.
export const reports = {
  table: {
    rows_one: "{{count}} row",
    rows_other: "{{count}} rows",
    excel: "Excel",
    print: "Print / PDF",
    noData: "No data for this period.",
    total: "Total",
  },
};
