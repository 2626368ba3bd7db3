// The period choice of the back-office lists and reports: a segmented "Period" switch and, for
// "Custom", two date fields holding "YYYY-MM-DD" texts.
import { useId } from 'react';

import { useLookup } from '../../kit/translate/use_lookup';
import { Field } from '../../kit/ui/Field';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { TextInput } from '../../kit/ui/TextInput';
import type { CustomDates, PeriodKind } from './period';

export interface PeriodChoice {
  kind: PeriodKind;
  custom: CustomDates;
}

export interface PeriodPickerProps {
  kinds: readonly PeriodKind[];
  value: PeriodChoice;
  onChange(value: PeriodChoice): void;
}

export function PeriodPicker({ kinds, value, onChange }: PeriodPickerProps) {
  const t = useLookup();
  const id = useId();
  return (
    <div className="flex flex-wrap items-end gap-3">
      <div className="flex flex-col gap-1.5">
        <span className="font-medium" id={`${id}-label`}>
          {t('reports.periods.period')}
        </span>
        <SegmentedTabs
          label={t('reports.periods.period')}
          items={kinds.map((kind) => ({ value: kind, label: t(`reports.periods.${kind}`) }))}
          value={value.kind}
          onValueChange={(kind) => onChange({ ...value, kind })}
        />
      </div>
      {value.kind === 'custom' ? (
        <>
          <Field id={`${id}-from`} label={t('reports.periods.from')}>
            <TextInput
              id={`${id}-from`}
              type="date"
              value={value.custom.from}
              onChange={(e) => onChange({ ...value, custom: { ...value.custom, from: e.target.value } })}
            />
          </Field>
          <Field id={`${id}-to`} label={t('reports.periods.to')}>
            <TextInput
              id={`${id}-to`}
              type="date"
              value={value.custom.to}
              onChange={(e) => onChange({ ...value, custom: { ...value.custom, to: e.target.value } })}
            />
          </Field>
        </>
      ) : null}
    </div>
  );
}
