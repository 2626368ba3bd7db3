// Many rows of one table inserted by one plan, each its own step, as a sale inserts a line and a
// movement for every batch of a long cart. The query builder renders each shape of row once (the
// keys given, and which of them are null), over markers in place of the values: where each
// marker lands among the statement's parameters tells which value goes there, and every row of
// that shape then takes the same text with its own values. The steps are those queryStep makes
// of each row; rendering every row anew cost a hundred-line sale more than the rest of its plan.
// A row with a value the builder would not bind as it is (an SQL expression, a flag, a date), or
// a shape whose rendering binds anything but the row's values, is rendered as it is.
import { queryStep, sqlStep, type PlanStep, type RenderableStatement } from './plan';

type Row = Record<string, unknown>;

interface Shape {
  sql: string;
  /** The row's key behind each parameter, or null for a NULL the builder bound. */
  keys: (string | null)[];
}

const marker = (i: number) => `\u0000repeated-insert-value-${i}\u0000`;

/** Only text, numbers and NULL reach a plain column unchanged. */
const plain = (value: unknown) => value === null || typeof value === 'string' || typeof value === 'number';

function shapeOf(render: (values: Row) => RenderableStatement, row: Row, given: string[]): Shape | null {
  const markers = new Map<string, string>();
  const values: Row = {};
  for (const [i, key] of given.entries()) {
    if (row[key] === null) {
      values[key] = null;
    } else {
      values[key] = marker(i);
      markers.set(marker(i), key);
    }
  }
  let rendered: { sql: string; params: readonly unknown[] };
  try {
    rendered = render(values).toSQL();
  } catch {
    // A column that maps its value (a date, say) cannot take a marker.
    return null;
  }
  const { sql, params } = rendered;
  const keys: (string | null)[] = [];
  for (const param of params) {
    if (param === null) keys.push(null);
    else if (typeof param === 'string' && markers.has(param)) keys.push(markers.get(param)!);
    else return null;
  }
  // Every value must be bound once, and none written into the text itself.
  if (keys.filter((key) => key !== null).length !== markers.size || [...markers.keys()].some((m) => sql.includes(m))) return null;
  return { sql, keys };
}

/** A maker of insert steps for rows of one table: `render` is the builder's insert of one row. */
export function repeatedInsert<V extends object>(render: (values: V) => RenderableStatement): (values: V) => PlanStep {
  const shapes = new Map<string, Shape | null>();
  return (values) => {
    const row = values as Row;
    const given = Object.keys(row).filter((key) => row[key] !== undefined);
    if (!given.every((key) => plain(row[key]))) return queryStep(render(values));
    const signature = given.map((key) => (row[key] === null ? `${key}=null` : key)).join('\u0001');
    let shape = shapes.get(signature);
    if (shape === undefined) {
      shape = shapeOf(render as (values: Row) => RenderableStatement, row, given);
      shapes.set(signature, shape);
    }
    if (shape === null) return queryStep(render(values));
    return sqlStep(
      shape.sql,
      shape.keys.map((key) => (key === null ? null : row[key])),
    );
  };
}
