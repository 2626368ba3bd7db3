// The page's failure kinds and how each becomes the text a user sees. Page operations throw
// DomainError for business refusals; everything that comes back from a native command is
// turned into GuardFailedError, ServiceCallError or a plain Error by toServiceError. Screens
// show errorMessage(...) of any failure and never the native message itself: that stays on the
// error object for the log.
import { DrizzleQueryError } from 'drizzle-orm';
import { ZodError, type ZodType, type ZodTypeDef } from 'zod';

/** The failure record a native command rejects with. */
export interface CommandError {
  code: string;
  message: string;
}

/** The codes page operations raise; each screen words its own message. */
export const DomainErrorCode = {
  VALIDATION: 'VALIDATION',
  FORBIDDEN: 'FORBIDDEN',
  NOT_FOUND: 'NOT_FOUND',
  CONFLICT: 'CONFLICT',
  APPROVAL_REQUIRED: 'APPROVAL_REQUIRED',
  INVALID_CREDENTIALS: 'INVALID_CREDENTIALS',
  LOCKED_OUT: 'LOCKED_OUT',
  OWNER_EXISTS: 'OWNER_EXISTS',
  DEVICE_REVOKED: 'DEVICE_REVOKED',
  CLOCK_WRONG: 'CLOCK_WRONG',
  CLOCK_CHANGED: 'CLOCK_CHANGED',
  NO_OPEN_SHIFT: 'NO_OPEN_SHIFT',
  SHIFT_ON_OTHER_DEVICE: 'SHIFT_ON_OTHER_DEVICE',
  INSUFFICIENT_STOCK: 'INSUFFICIENT_STOCK',
  SALE_ALREADY_SAVED: 'SALE_ALREADY_SAVED',
  RETURN_ALREADY_SAVED: 'RETURN_ALREADY_SAVED',
  PAYMENT_ALREADY_SAVED: 'PAYMENT_ALREADY_SAVED',
  ADJUSTMENT_ALREADY_SAVED: 'ADJUSTMENT_ALREADY_SAVED',
} as const;

export type DomainErrorCode = (typeof DomainErrorCode)[keyof typeof DomainErrorCode];

/** The message of a VALIDATION error whose texts are on the form's fields. */
export const HIGHLIGHTED_FIELDS_MESSAGE = 'Please correct the highlighted fields';

export type FieldErrors = Record<string, string[]>;

export class DomainError extends Error {
  readonly code: string;
  readonly details: Record<string, unknown>;

  constructor(code: string, message: string, details: Record<string, unknown> = {}) {
    super(message);
    this.name = 'DomainError';
    this.code = code;
    this.details = details;
  }
}

export class GuardFailedError extends Error {
  readonly stepIndex: number;
  readonly expected: number;
  readonly actual: number;

  constructor(stepIndex: number, expected: number, actual: number) {
    super(`Guard failed at step ${stepIndex}: expected ${expected} changes, got ${actual}`);
    this.name = 'GuardFailedError';
    this.stepIndex = stepIndex;
    this.expected = expected;
    this.actual = actual;
  }
}

/** A native command's failure; `message` is the native sentence, kept for the log only. */
export class ServiceCallError extends Error {
  readonly code: string;

  constructor(code: string, message: string) {
    super(message);
    this.name = 'ServiceCallError';
    this.code = code;
  }
}

/** True for any non-null record with `code` and `message`: how a native CommandError arrives. */
export function isServiceError(value: unknown): value is CommandError {
  return typeof value === 'object' && value !== null && 'code' in value && 'message' in value;
}

export function isDomainError(error: unknown, code?: string): error is DomainError {
  return error instanceof DomainError && (code === undefined || error.code === code);
}

function textOf(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (typeof failure === 'object' && failure !== null && 'message' in failure) {
    return String((failure as { message: unknown }).message);
  }
  return String(failure);
}

const GUARD_TEXT = /^GUARD_FAILED:(\d+):(\d+):(\d+)$/;

/** "GUARD_FAILED:step:expected:actual" becomes a GuardFailedError; anything else stays an error. */
export function toGuardFailedError(failure: unknown): Error {
  const match = GUARD_TEXT.exec(textOf(failure));
  if (match) return new GuardFailedError(Number(match[1]), Number(match[2]), Number(match[3]));
  return failure instanceof Error ? failure : new Error(textOf(failure));
}

/** Turns any rejection of a native command into one of the page's error types. */
export function toServiceError(failure: unknown): Error {
  if (failure instanceof Error) return failure;
  if (isServiceError(failure)) {
    if (failure.code === 'GUARD_FAILED') return toGuardFailedError(String(failure.message));
    return new ServiceCallError(String(failure.code), String(failure.message));
  }
  return new Error(textOf(failure));
}

/** Awaits a native command's reply, turning its rejection into one of the page's error types. */
export async function serviceReply<T>(reply: Promise<T>): Promise<T> {
  try {
    return await reply;
  } catch (failure) {
    throw toServiceError(failure);
  }
}

/**
 * Parses `input` with `schema`, or throws VALIDATION with the issues gathered per top-level
 * field (in issue order); issues without a path are form errors.
 */
export function validateInput<T>(schema: ZodType<T, ZodTypeDef, unknown>, input: unknown): T {
  const result = schema.safeParse(input);
  if (result.success) return result.data;
  const fieldErrors: FieldErrors = {};
  const formErrors: string[] = [];
  for (const issue of result.error.issues) {
    if (issue.path.length > 0) {
      const field = String(issue.path[0]);
      (fieldErrors[field] ??= []).push(issue.message);
    } else {
      formErrors.push(issue.message);
    }
  }
  const message =
    Object.keys(fieldErrors).length > 0
      ? HIGHLIGHTED_FIELDS_MESSAGE
      : (formErrors[0] ?? result.error.issues[0]?.message ?? HIGHLIGHTED_FIELDS_MESSAGE);
  throw new DomainError(DomainErrorCode.VALIDATION, message, { fieldErrors });
}

// The schema library's own wording for its built-in checks; such a message means nothing
// without the field's name, so it is shown with the field put in front.
const DEFAULT_WORDING = ['Required', 'Expected ', 'Invalid ', 'String must', 'Number must', 'Array must'];

function fieldWords(field: string): string {
  return field
    .replace(/([a-z])([A-Z])/g, '$1 $2')
    .replace(/[_.]/g, ' ')
    .toLowerCase();
}

function fieldErrorsOf(error: unknown): FieldErrors | undefined {
  if (!(error instanceof DomainError)) return undefined;
  const fieldErrors = error.details.fieldErrors;
  if (typeof fieldErrors !== 'object' || fieldErrors === null) return undefined;
  return fieldErrors as FieldErrors;
}

function firstMessage(messages: unknown): string | undefined {
  return Array.isArray(messages) && typeof messages[0] === 'string' ? messages[0] : undefined;
}

/** The one text a DomainError shows when it is not put on form fields. */
export function validationMessage(error: DomainError): string {
  if (error.code !== DomainErrorCode.VALIDATION || error.message !== HIGHLIGHTED_FIELDS_MESSAGE) {
    return error.message;
  }
  for (const [field, messages] of Object.entries(fieldErrorsOf(error) ?? {})) {
    const message = firstMessage(messages);
    if (message === undefined) continue;
    if (!DEFAULT_WORDING.some((prefix) => message.startsWith(prefix))) return message;
    return `Check the ${fieldWords(field)}: ${message.charAt(0).toLowerCase()}${message.slice(1)}`;
  }
  return error.message;
}

/** The catalogue lookup: answers the key path itself, or `defaultValue`, when a key is missing. */
export type Translate = (key: string, options?: { defaultValue?: string }) => string;

/**
 * The failure itself: a read through the typed query builder fails with the builder's own error,
 * which carries the command's failure as its cause; any other failure is its own.
 */
export function commandFailureOf(error: unknown): unknown {
  return error instanceof DrizzleQueryError && error.cause !== undefined ? error.cause : error;
}

/** The text shown to the user for any failure; never the native message. */
export function errorMessage(failure: unknown, translate: Translate): string {
  const error = commandFailureOf(failure);
  if (error instanceof DomainError) return validationMessage(error);
  if (error instanceof ZodError) return error.issues[0]?.message ?? translate('errors.generic');
  if (error instanceof GuardFailedError) return translate('errors.GUARD_FAILED');
  const isBareCommandError = isServiceError(error) && !(error instanceof Error);
  if (error instanceof ServiceCallError || isBareCommandError) {
    return translate(`errors.${String(error.code)}`, { defaultValue: translate('errors.generic') });
  }
  return translate('errors.generic');
}

/** Puts the first message of every field on its form field; true when it set any. */
export function applyFieldErrors(
  error: unknown,
  setFieldError: (field: string, error: { message: string }) => void,
): boolean {
  let set = false;
  for (const [field, messages] of Object.entries(fieldErrorsOf(error) ?? {})) {
    const message = firstMessage(messages);
    if (message === undefined) continue;
    setFieldError(field, { message });
    set = true;
  }
  return set;
}

export function fieldError(error: unknown, field: string): string | undefined {
  return firstMessage(fieldErrorsOf(error)?.[field]);
}

export function isOnlyFieldError(error: unknown, field: string): boolean {
  const fields = Object.keys(fieldErrorsOf(error) ?? {});
  return fields.length === 1 && fields[0] === field;
}
