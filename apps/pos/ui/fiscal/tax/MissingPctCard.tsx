// The products FBR will get without a PCT code, those in use first, each with its suggested code
// where there is one: filled for all at once or one by one (with the owner's approval), or left
// to the product form and the code guide.
import { Link } from '@tanstack/react-router';
import { useCallback, useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';

import { isApprovalCancelled, useOwnerApproval } from '../../auth';
import { errorMessage } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { productDisplayName } from '../../kit/format/text';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../kit/ui/Card';
import { fillPctCodes, PctGuideDialog, pctSuggestionSource } from '../../stock';
import { listProductsMissingPct, type MissingPctProduct } from '../missing_pct';

export function MissingPctCard() {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const requestApproval = useOwnerApproval();
  const [products, setProducts] = useState<MissingPctProduct[] | null>(null);
  const [guideOpen, setGuideOpen] = useState(false);
  const [filling, setFilling] = useState<string | 'all' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  const reload = useCallback(() => {
    if (ctx === null) return;
    listProductsMissingPct(ctx).then(setProducts, () => setProducts([]));
  }, [ctx]);
  useEffect(reload, [reload]);

  const fill = async (productId: string | null) => {
    if (running.current) return;
    running.current = true;
    setFilling(productId ?? 'all');
    setError(null);
    try {
      const owner = await requestApproval({ action: 'fiscal.pct_filled' });
      const count = await fillPctCodes(requireSignedIn().ctx, owner, productId === null ? {} : { productIds: [productId] });
      if (count > 0) toast.success(t('fiscal.missingPct.filled', { count }));
      else toast.info(t('fiscal.missingPct.noneFilled'));
      reload();
    } catch (e) {
      if (!isApprovalCancelled(e)) setError(errorMessage(e, t));
    } finally {
      running.current = false;
      setFilling(null);
    }
  };

  const list = products ?? [];
  const anySuggestion = list.some((p) => p.suggestion !== null);
  return (
    <Card>
      <CardHeader className="flex-row items-start justify-between gap-3">
        <div className="flex flex-col gap-1">
          <CardTitle>{t('fiscal.missingPct.title')}</CardTitle>
          <CardDescription>{t('fiscal.missingPct.subtitle')}</CardDescription>
        </div>
        <Button variant="secondary" size="sm" onClick={() => setGuideOpen(true)}>
          {t('fiscal.pctGuide.open')}
        </Button>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        {anySuggestion ? (
          <div className="flex flex-col items-start gap-1">
            <Button loading={filling === 'all'} onClick={() => void fill(null)}>
              {t('fiscal.missingPct.fill')}
            </Button>
            <p className="text-xs text-muted">{t('fiscal.missingPct.fillHint')}</p>
          </div>
        ) : null}
        <FormError text={error} />
        {products !== null && list.length === 0 ? <p className="text-muted">{t('fiscal.missingPct.empty')}</p> : null}
        {list.length > 0 ? (
          <ul className="flex flex-col divide-y divide-line rounded-lg border border-line">
            {list.map((product) => {
              const label = productDisplayName(product.name, product.strength);
              const s = product.suggestion;
              return (
                <li key={product.id} className="flex flex-wrap items-center justify-between gap-2 p-3" data-product={product.id}>
                  <div className="flex min-w-0 flex-col gap-0.5">
                    <span className="font-medium">{label}</span>
                    <span className="text-muted">
                      {s === null
                        ? t('fiscal.missingPct.noSuggestion')
                        : `${t('fiscal.missingPct.suggested', { code: s.code, title: t(`fiscal.pctGuide.codes.${s.code}.title`) })}, ${pctSuggestionSource(s, t)}`}
                    </span>
                  </div>
                  <div className="flex items-center gap-2">
                    {s !== null ? (
                      <Button
                        variant="secondary"
                        size="sm"
                        loading={filling === product.id}
                        aria-label={t('fiscal.missingPct.useFor', { code: s.code, name: label })}
                        onClick={() => void fill(product.id)}
                      >
                        {t('fiscal.product.useSuggested')}
                      </Button>
                    ) : null}
                    <Link to="/app/inventory" search={{ q: product.name }} className="font-medium underline underline-offset-2">
                      {t('fiscal.missingPct.edit')}
                    </Link>
                  </div>
                </li>
              );
            })}
          </ul>
        ) : null}
      </CardContent>
      <PctGuideDialog open={guideOpen} onOpenChange={setGuideOpen} />
    </Card>
  );
}
