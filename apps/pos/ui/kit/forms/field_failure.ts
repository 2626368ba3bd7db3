// A VALIDATION failure whose text belongs on one form field, in the shape validateInput gives.
import { DomainError, DomainErrorCode, HIGHLIGHTED_FIELDS_MESSAGE } from '../../data';

export function fieldFailure(field: string, message: string): DomainError {
  return new DomainError(DomainErrorCode.VALIDATION, HIGHLIGHTED_FIELDS_MESSAGE, { fieldErrors: { [field]: [message] } });
}
