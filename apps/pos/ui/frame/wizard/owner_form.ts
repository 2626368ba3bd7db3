// The owner step's checks before anything is sent: the account rules, then the two
// confirmations, each text on its own field.
import { z } from 'zod';

import type { FieldErrors } from '../../data';
import { nameRule, newPasswordRule, pinRule, usernameRule } from '../../auth';

export interface OwnerFormValues {
  name: string;
  username: string;
  password: string;
  confirmPassword: string;
  pin: string;
  confirmPin: string;
}

const accountRules = z.object({ name: nameRule, username: usernameRule, password: newPasswordRule, pin: pinRule });

export interface MismatchTexts {
  passwordMismatch: string;
  pinMismatch: string;
}

export function checkOwnerForm(values: OwnerFormValues, texts: MismatchTexts): FieldErrors {
  const fieldErrors: FieldErrors = {};
  const result = accountRules.safeParse(values);
  if (!result.success) {
    for (const issue of result.error.issues) (fieldErrors[String(issue.path[0])] ??= []).push(issue.message);
  }
  if (values.confirmPassword !== values.password) fieldErrors.confirmPassword = [texts.passwordMismatch];
  if (values.confirmPin !== values.pin) fieldErrors.confirmPin = [texts.pinMismatch];
  return fieldErrors;
}
