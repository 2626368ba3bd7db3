// The pairing form's state and its three actions: search the network, check an address, connect.
// The code is sent only to a PC whose fingerprint the user confirmed for the very address typed:
// the confirmation belongs to an identity and its address, so editing the address hides it and
// typing the same address back brings it back with its tick.
import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';

import { errorMessage, isServiceError, nativeCommands } from '../data';
import { appStore } from '../kit/store/app_store';
import type { CounterStatus } from '../kit/store/counter_status';
import { useLookup } from '../kit/translate/use_lookup';
import type { CertificateFingerprint, FoundMainPc } from './lan_answers';
import { ADDRESS_INVALID_KEY, readMainAddress } from './main_address';
import { checkPairForm, PAIR_ERROR_FIELDS, type PairField, type PairFormValues } from './pair_form_rules';

/** A checked main PC: its certificate and the trimmed address it answered at. */
export interface PairIdentity extends CertificateFingerprint {
  address: string;
}

type FieldErrors = Partial<Record<PairField, string>>;

const codeOf = (error: unknown): string | null => (isServiceError(error) ? String(error.code) : null);

export function usePairForm(forgetFirst: boolean) {
  const t = useLookup();
  const [values, setValues] = useState<PairFormValues>({ address: '', code: '', deviceName: '' });
  const [fieldErrors, setFieldErrors] = useState<FieldErrors>({});
  const [found, setFound] = useState<FoundMainPc[] | null>(null);
  const [identity, setIdentity] = useState<PairIdentity | null>(null);
  const [checking, setChecking] = useState(false);
  const [confirmed, setConfirmed] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [generalError, setGeneralError] = useState<string | null>(null);
  const [paired, setPaired] = useState<CounterStatus | null>(null);
  const [focusRequest, setFocusRequest] = useState<{ field: PairField } | null>(null);
  const checkNumber = useRef(0);
  const running = useRef(false);
  const forgotten = useRef(false);
  const inputs = {
    address: useRef<HTMLInputElement>(null),
    code: useRef<HTMLInputElement>(null),
    deviceName: useRef<HTMLInputElement>(null),
  };
  const focusInput = inputs[focusRequest?.field ?? 'address'];

  // Focus after the render that shows the error, once the input is enabled again.
  useEffect(() => {
    if (focusRequest !== null) focusInput.current?.focus();
  }, [focusRequest, focusInput]);

  const current = identity !== null && identity.address === values.address.trim() ? identity : null;
  const unlocked = current !== null && confirmed;

  const showFieldError = (field: PairField, text: string) => {
    setFieldErrors((errors) => ({ ...errors, [field]: text }));
    setFocusRequest({ field });
  };

  const search = useCallback(async () => {
    setFound(null);
    try {
      const answer = await nativeCommands.lanDiscover();
      setFound(Array.isArray(answer) ? (answer as FoundMainPc[]) : []);
    } catch {
      setFound([]);
    }
  }, []);

  useEffect(() => {
    void search();
  }, [search]);

  const setField = (field: PairField, value: string) => {
    setValues((v) => ({ ...v, [field]: value }));
    setFieldErrors(({ [field]: _, ...rest }) => rest);
  };

  const check = async (text: string) => {
    const trimmed = readMainAddress(text);
    if (trimmed === null) {
      showFieldError('address', t(ADDRESS_INVALID_KEY));
      return;
    }
    const mine = ++checkNumber.current;
    setFieldErrors(({ address: _, ...rest }) => rest);
    setGeneralError(null);
    setIdentity(null);
    setConfirmed(false);
    setChecking(true);
    try {
      const answer = (await nativeCommands.lanIdentify(trimmed)) as CertificateFingerprint;
      if (mine === checkNumber.current) setIdentity({ certSha256: answer.certSha256, fingerprint: answer.fingerprint, address: trimmed });
    } catch (error) {
      if (mine === checkNumber.current) showFieldError('address', errorMessage(error, t));
    } finally {
      if (mine === checkNumber.current) setChecking(false);
    }
  };

  const pickFound = (entry: FoundMainPc) => {
    setField('address', entry.address);
    void check(entry.address);
  };

  const connect = async (pairWith: PairIdentity, address: string, pairCode: string, name: string) => {
    running.current = true;
    setSubmitting(true);
    setGeneralError(null);
    try {
      if (forgetFirst && !forgotten.current) {
        try {
          await nativeCommands.lanUnpair();
        } catch (error) {
          if (codeOf(error) !== 'LAN_NOT_A_COUNTER') throw error;
        }
        forgotten.current = true;
        appStore.getState().setLanMode('single');
      }
      setPaired((await nativeCommands.lanPair(address, pairWith.certSha256, pairCode, name)) as CounterStatus);
    } catch (error) {
      const failed = codeOf(error);
      if (failed === 'LAN_WRONG_SERVER') {
        // The confirmed PC is not the one answering: the code must not go out again unconfirmed.
        setIdentity(null);
        setConfirmed(false);
      }
      const place = failed === null ? undefined : PAIR_ERROR_FIELDS[failed];
      if (place !== undefined) showFieldError(place.field, t(place.key));
      else setGeneralError(errorMessage(error, t));
    } finally {
      running.current = false;
      setSubmitting(false);
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (running.current) return;
    const checked = checkPairForm(values);
    if (!checked.ok) {
      const errors: FieldErrors = {};
      for (const [field, key] of Object.entries(checked.fieldKeys)) errors[field as PairField] = t(key);
      setFieldErrors(errors);
      const first = (['address', 'code', 'deviceName'] as const).find((field) => errors[field] !== undefined);
      if (first !== undefined) setFocusRequest({ field: first });
      return;
    }
    setFieldErrors({});
    const { address: trimmed, code: pairCode, deviceName: name } = checked.values;
    if (current === null || !confirmed || current.address !== trimmed) {
      setGeneralError(t('counters.pair.confirmFirst'));
      return;
    }
    void connect(current, trimmed, pairCode, name);
  };

  return {
    values,
    setField,
    fieldErrors,
    inputs,
    found,
    search,
    check,
    pickFound,
    checking,
    current,
    confirmed,
    setConfirmed,
    unlocked,
    submitting,
    generalError,
    paired,
    submit,
  };
}

export type PairFormState = ReturnType<typeof usePairForm>;
