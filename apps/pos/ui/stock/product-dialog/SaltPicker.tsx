// The new product's salts: the chosen ones with their strengths, and a search box whose list
// offers the store's and the catalogue's salts 150 ms after typing stops, or the typed name as
// a new salt. Arrow keys move, Enter chooses, Escape closes the list.
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { TextInput } from '../../kit/ui/TextInput';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { suggestPctCode } from '../pct/pct_classifier';
import { suggestSalts, type SaltSuggestion } from '../search/suggest_salts';
import type { ChosenSalt } from './product_form_values';
import { saltOptions, type SaltOption } from './salt_options';

export const SALT_SUGGEST_DELAY_MS = 150;

export interface SaltPickerProps {
  salts: ChosenSalt[];
  onChange(salts: ChosenSalt[]): void;
  /** Strengths offered for each salt. */
  strengthListId: string;
  /** The store reports to the tax authority: each suggestion shows its PCT code. */
  reporting: boolean;
  disabled: boolean;
}

function useSaltSuggestions(text: string, open: boolean): SaltSuggestion[] {
  const [found, setFound] = useState<SaltSuggestion[]>([]);
  const latest = useRef(0);
  useEffect(() => {
    if (!open) return undefined;
    const request = ++latest.current;
    const timer = setTimeout(() => {
      suggestSalts(requireDomainContext(), text).then(
        (list) => request === latest.current && setFound(list),
        () => request === latest.current && setFound([]),
      );
    }, SALT_SUGGEST_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text, open]);
  return found;
}

export function SaltPicker({ salts, onChange, strengthListId, reporting, disabled }: SaltPickerProps) {
  const t = useLookup();
  const k = (key: string, options?: Record<string, unknown>) => t(`inventory.product.saltPicker.${key}`, options);
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const suggestions = useSaltSuggestions(text, open);
  const options = saltOptions(
    text,
    suggestions,
    salts.map((salt) => salt.name),
  );

  const choose = (option: SaltOption | undefined) => {
    const name = option === undefined ? text.trim() : option.kind === 'new' ? option.name : option.suggestion.name;
    if (name.length < 2 || salts.some((salt) => salt.name.toLowerCase() === name.toLowerCase())) return;
    onChange([...salts, { name, strength: '' }]);
    setText('');
    setActive(0);
  };

  const line = (s: SaltSuggestion) =>
    [
      s.inStore ? k('inYourList') : null,
      s.medicines > 0 ? k('medicines', { count: s.medicines }) : null,
      ...s.forms.slice(0, 3),
      reporting ? k('pct', { code: suggestPctCode({ kind: 'medicine', genericName: s.name, dosageForm: s.forms[0] ?? '', name: '' }) || '-' }) : null,
    ]
      .filter((part) => part !== null)
      .join(' · ');

  return (
    <div className="flex flex-col gap-2">
      <span className="font-medium">{k('label')}</span>
      {salts.map((salt, at) => (
        <div key={salt.name} className="flex items-center gap-2">
          <span className="flex-1">{salt.name}</span>
          <TextInput
            aria-label={k('strengthOf', { name: salt.name })}
            className="w-32"
            list={strengthListId}
            value={salt.strength}
            disabled={disabled}
            onChange={(e) => onChange(salts.map((s, i) => (i === at ? { ...s, strength: e.target.value } : s)))}
          />
          <Button variant="ghost" size="sm" aria-label={k('remove', { name: salt.name })} disabled={disabled} onClick={() => onChange(salts.filter((_, i) => i !== at))}>
            <X size={14} />
          </Button>
        </div>
      ))}
      <div className="relative">
        <TextInput
          role="combobox"
          aria-expanded={open}
          aria-controls="salt-picker-list"
          aria-label={salts.length === 0 ? k('search') : k('searchMore')}
          placeholder={salts.length === 0 ? k('search') : k('searchMore')}
          value={text}
          disabled={disabled}
          onFocus={() => setOpen(true)}
          onBlur={() => setOpen(false)}
          onChange={(e) => {
            setText(e.target.value);
            setActive(0);
            setOpen(true);
          }}
          onKeyDown={(e) => {
            if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
              e.preventDefault();
              const step = e.key === 'ArrowDown' ? 1 : -1;
              setActive((at) => (options.length === 0 ? 0 : (at + step + options.length) % options.length));
            } else if (e.key === 'Enter') {
              e.preventDefault();
              choose(options[active]);
            } else if (e.key === 'Escape' && open) {
              setOpen(false);
            }
          }}
        />
        {open ? (
          <ul id="salt-picker-list" role="listbox" className="absolute z-10 mt-1 max-h-64 w-full overflow-y-auto rounded-md border border-line bg-surface shadow-lg">
            {options.length === 0 ? (
              <li className="px-3 py-2 text-muted">{k('noMatch')}</li>
            ) : (
              options.map((option, at) => (
                <li
                  key={option.kind === 'new' ? `new:${option.name}` : option.suggestion.name}
                  role="option"
                  aria-selected={at === active}
                  className={cn('cursor-pointer px-3 py-2', at === active && 'bg-surface-2')}
                  onMouseDown={(e) => {
                    e.preventDefault();
                    choose(option);
                  }}
                >
                  {option.kind === 'new' ? (
                    <>
                      <div>{k('addNew', { name: option.name })}</div>
                      <div className="text-xs text-muted">{k('addNewHint')}</div>
                    </>
                  ) : (
                    <>
                      <div>{option.suggestion.name}</div>
                      <div className="text-xs text-muted">{line(option.suggestion)}</div>
                    </>
                  )}
                </li>
              ))
            )}
          </ul>
        ) : null}
      </div>
    </div>
  );
}
