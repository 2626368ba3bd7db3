// Where a failed save shows: the rule messages of fields the form has go on those fields;
// anything else (a failure that is not about a field, a field the form does not show, or a
// field whose message belongs under the form) shows as one text under the form, so nothing a
// user could fix is ever hidden.
import { applyFieldErrors, errorMessage, type Translate } from '../../data';

export interface FormFailure {
  fieldErrors: Record<string, string>;
  formError: string | null;
}

export function placeFailure(
  error: unknown,
  formFields: readonly string[],
  t: Translate,
  shownUnderForm: readonly string[] = [],
): FormFailure {
  const all: Record<string, string> = {};
  applyFieldErrors(error, (field, { message }) => {
    all[field] = message;
  });
  const fieldErrors: Record<string, string> = {};
  let underForm: string | null = null;
  for (const [field, message] of Object.entries(all)) {
    if (formFields.includes(field) && !shownUnderForm.includes(field)) fieldErrors[field] = message;
    else underForm ??= message;
  }
  if (Object.keys(all).length === 0) return { fieldErrors, formError: errorMessage(error, t) };
  return { fieldErrors, formError: underForm };
}
