// The fields both printer forms show: the printer's name (chosen from a list or typed), paper
// width, cash drawer, printing after each sale and, where offered, bill-only; then the form's
// error and its buttons. The buttons only this PC has ("Test print", "Open drawer now") are
// handed in by its form.
import type { ReactNode } from 'react';

import { FormError } from '../../kit/forms/PageStates';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { paperWidthText } from './slip_bytes';
import type { PrinterFormControls, PrinterValues, Width } from './use_printer_form';

export interface PrinterFieldsProps {
  form: PrinterFormControls;
  values: PrinterValues;
  /** The printers to choose from; null when the name is typed. */
  choices: readonly string[] | null;
  hint?: string;
  /** Beside the name field. */
  nameButton?: ReactNode;
  /** Beside the cash drawer switch. */
  drawerButton?: ReactNode;
  billOnlyOption: boolean;
  submitLabel: string;
  secondary?: ReactNode;
  onCancel?(): void;
  onSubmit(): void;
}

export function PrinterFields(props: PrinterFieldsProps) {
  const { form, values, drawerButton, billOnlyOption, submitLabel, secondary, onCancel, onSubmit } = props;
  const t = useLookup();
  const { set, fieldErrors, busy } = form;
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit();
      }}
      noValidate
      className="flex flex-col gap-4"
    >
      <PrinterNameField {...props} />
      <Field id="printer-paper" label={t('printer.paper')}>
        <SegmentedTabs<Width>
          label={t('printer.paper')}
          items={[
            { value: '80', label: paperWidthText(80) },
            { value: '58', label: paperWidthText(58) },
          ]}
          value={values.paperWidth}
          onValueChange={(w) => set('paperWidth', w)}
          className="self-start"
        />
      </Field>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <CheckboxField
          id="printer-drawer"
          checked={values.cashDrawer}
          onCheckedChange={(v) => set('cashDrawer', v)}
          label={t('printer.drawer')}
          description={t('printer.drawerHint')}
        />
        {drawerButton}
      </div>
      <CheckboxField
        id="printer-auto"
        checked={values.autoPrint}
        onCheckedChange={(v) => set('autoPrint', v)}
        label={t('printer.autoPrint')}
        description={t('printer.autoPrintHint')}
      />
      {billOnlyOption ? (
        <div className="flex flex-col gap-1">
          <CheckboxField
            id="printer-bill-only"
            checked={values.billOnly}
            onCheckedChange={(v) => set('billOnly', v)}
            label={t('printer.billOnly')}
            description={t('printer.billOnlyHint')}
          />
          {fieldErrors.billOnly !== undefined ? (
            <p role="alert" className="text-xs text-danger">
              {fieldErrors.billOnly}
            </p>
          ) : null}
        </div>
      ) : null}
      <FormError text={form.formError} />
      <div className="flex items-center justify-end gap-2">
        {secondary}
        {onCancel !== undefined ? (
          <Button variant="secondary" onClick={onCancel}>
            {t('common.cancel')}
          </Button>
        ) : null}
        <Button type="submit" loading={busy === 'save'} disabled={busy !== null && busy !== 'save'}>
          {submitLabel}
        </Button>
      </div>
    </form>
  );
}

function PrinterNameField({ form, values, choices, hint, nameButton }: PrinterFieldsProps) {
  const t = useLookup();
  const nameError = form.fieldErrors.printerName;
  const nameProps = {
    id: 'printer-name',
    value: values.printerName,
    'aria-invalid': nameError !== undefined,
    'aria-describedby': nameError !== undefined ? fieldErrorId('printer-name') : undefined,
  };
  return (
    <Field id="printer-name" label={t('printer.printer')} hint={hint} error={nameError}>
      <div className="flex gap-2">
        {choices !== null ? (
          <SelectBox {...nameProps} className="flex-1" onChange={(e) => form.set('printerName', e.target.value)}>
            <option value="">{t('printer.none')}</option>
            {choices.map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </SelectBox>
        ) : (
          <TextInput {...nameProps} placeholder={t('printer.namePlaceholder')} onChange={(e) => form.set('printerName', e.target.value)} />
        )}
        {nameButton}
      </div>
    </Field>
  );
}
