// The units section's size check with its message in words.
import { useLookup } from '../../kit/translate/use_lookup';
import { checkUnitSize, type UnitLike } from './unit_rules';

export function useUnitSizeCheck(): (count: string, holder: UnitLike, units: readonly UnitLike[], editing?: string) => { factor: number } | { message: string } {
  const t = useLookup();
  return (count, holder, units, editing) => {
    const checked = checkUnitSize(count, holder, units, editing);
    if (checked.ok) return { factor: checked.factor };
    return {
      message:
        checked.problem === 'wholeCount'
          ? t('inventory.product.units.wholeCount', { unit: checked.unit })
          : t('inventory.product.units.sameFactor', { count: checked.count, base: checked.base }),
    };
  };
}
