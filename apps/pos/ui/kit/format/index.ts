// The display formats every screen uses for money, quantities, names, dates and times.
export * from './datetime';
export * from './money';
export * from './quantity';
export * from './text';
export * from './percent';
export * from './whole_text';
