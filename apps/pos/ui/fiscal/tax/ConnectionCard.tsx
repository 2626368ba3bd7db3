// Where the shop's FBR set-up stands, as the fiscal connection says (on a counter, the main
// PC's), and how many sales wait to be reported.
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge, type BadgeVariant } from '../../kit/ui/Badge';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../kit/ui/Card';
import type { FiscalConnection } from '../fiscal_connection';
import { useFiscalConnection, useFiscalCounts } from '../fiscal_hooks';

/** The badge's text key and tone; before the first answer the shop counts as being set up. */
export function connectionBadge(connection: FiscalConnection | null): { key: string; variant: BadgeVariant } {
  if (connection?.needsKelvo === true) return { key: 'fiscal.connection.needsKelvo', variant: 'danger' };
  if (connection?.stage === 'live') return { key: 'fiscal.connection.connected', variant: 'ok' };
  if (connection?.stage === 'sandbox' || connection?.stage === 'tests_passed') return { key: 'fiscal.connection.testing', variant: 'warn' };
  return { key: 'fiscal.connection.settingUp', variant: 'neutral' };
}

export function ConnectionCard() {
  const t = useLookup();
  const connection = useFiscalConnection();
  const { counts } = useFiscalCounts();
  const badge = connectionBadge(connection);
  return (
    <Card>
      <CardHeader>
        <CardTitle>{t('fiscal.connection.title')}</CardTitle>
        <CardDescription>{t('fiscal.connection.description')}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col items-start gap-2">
        <Badge variant={badge.variant} data-testid="fiscal-connection-badge">
          {t(badge.key)}
        </Badge>
        <p className="text-muted">{t('fiscal.connection.waiting', { count: counts?.queued ?? 0 })}</p>
      </CardContent>
    </Card>
  );
}
