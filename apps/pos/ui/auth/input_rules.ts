// The rules for what users type into the account and sign-in forms, with the texts shown on
// the fields. Shared by sign-in, the owner resets, the users page and the setup wizard.
import { z } from 'zod';

export const nameRule = z.string().trim().min(2, 'Enter a name').max(60, 'Name is too long');

export const usernameRule = z
  .string()
  .trim()
  .toLowerCase()
  .regex(/^[a-z0-9._-]{3,32}$/, 'Use 3–32 letters, numbers, dots, dashes or underscores');

/** A new password: not trimmed, since blanks are part of what was chosen. */
export const newPasswordRule = z.string().min(8, 'Use at least 8 characters').max(128, 'Password is too long');

export const signInPasswordRule = z.string().min(1, 'Enter your password');

export const pinRule = z.string().regex(/^\d{4}$/, 'PIN must be 4 digits');

export const recoveryCodeRule = z.string().trim().min(1, 'Enter the recovery code');

export const makerCodeRule = z.string().trim().min(1, 'Enter the reset code from Kelvo');
