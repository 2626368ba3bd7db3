// The router's error state: a screen that failed to load or render, most often a script that
// still failed after the one reload. "Try again" reloads the page.
import type { ErrorComponentProps } from '@tanstack/react-router';

import { errorMessage } from '../../data';
import { useLookup } from '../screens/use_translate';
import { Button } from '../ui/Button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../ui/Card';

export function RouteErrorView({ error }: ErrorComponentProps) {
  const t = useLookup();
  return (
    <div className="flex min-h-[240px] w-full flex-1 items-center justify-center bg-bg p-6">
      <Card className="w-full max-w-[420px]" role="alert">
        <CardHeader>
          <CardTitle>{t('errors.generic')}</CardTitle>
          <CardDescription>{errorMessage(error, t)}</CardDescription>
        </CardHeader>
        <CardContent>
          <Button onClick={() => window.location.reload()}>{t('common.retry')}</Button>
        </CardContent>
      </Card>
    </div>
  );
}
