// SQL the stock reports share: a product's base unit name.

/** The name of the product's first live base unit ("" when it has none); `p` is the products row. */
export const BASE_UNIT_NAME_SQL = `coalesce((SELECT u.name FROM product_units u
  WHERE u.product_id = p.id AND u.store_id = p.store_id AND u.is_base = 1 AND u.deleted_at IS NULL
  ORDER BY u.created_at, u.id LIMIT 1), '')`;
