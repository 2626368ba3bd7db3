// Placeholder until the cart pricing work lands: it replaces this file with the real cart
// schema (lines, discounts, customer, doctor, rounding). Only the shape the sale input needs.
import { z } from 'zod';

export const CartInput = z.object({ lines: z.array(z.unknown()) });
