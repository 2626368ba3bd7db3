// The selling screen's "Live sales screen" button, shown only to a user who may open it.
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useState } from 'react';

import { useAppStore } from '../../../kit/store/app_store';
import { useLookup } from '../../../kit/translate/use_lookup';
import { Button } from '../../../kit/ui/Button';
import { canViewLiveSales } from '../live_sales';
import { LIVE_SALES_PATH } from '../routes';

export function LiveSalesButton() {
  const t = useLookup();
  const navigate = useNavigate();
  const ctx = useAppStore((s) => s.ctx);
  const session = useAppStore((s) => s.session);
  const [allowed, setAllowed] = useState(false);

  useEffect(() => {
    if (ctx === null || session === null) return;
    let current = true;
    canViewLiveSales(ctx, session).then(
      (may) => current && setAllowed(may),
      () => current && setAllowed(false),
    );
    return () => {
      current = false;
    };
  }, [ctx, session]);

  if (!allowed) return null;
  return (
    <Button variant="secondary" onClick={() => void navigate({ to: LIVE_SALES_PATH })}>
      {t('sell.topBar.live')}
    </Button>
  );
}
