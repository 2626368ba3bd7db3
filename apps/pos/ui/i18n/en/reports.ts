// The reports' texts: the report table's bar, its empty and total rows, and the periods.
export const reports = {
  table: {
    rows_one: "{{count}} row",
    rows_other: "{{count}} rows",
    excel: "Excel",
    print: "Print / PDF",
    noData: "No data for this period.",
    total: "Total",
  },
  periods: {
    period: "Period",
    today: "Today",
    yesterday: "Yesterday",
    week: "This week",
    month: "This month",
    lastMonth: "Last month",
    custom: "Custom",
    from: "From",
    to: "To",
    beforeCounters: "Before counters",
  },
};
