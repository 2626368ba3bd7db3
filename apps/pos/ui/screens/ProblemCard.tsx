// What went wrong and the way out, as one alert card: a failed boot, a screen that failed to
// load, a counter that cannot work.
import type { ReactNode } from 'react';

import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../kit/ui/Card';

export function ProblemCard({
  title,
  description,
  action,
  className,
}: {
  title: ReactNode;
  /** Left out when the title says it all. */
  description?: ReactNode;
  action: ReactNode;
  className?: string;
}) {
  return (
    <Card className={className} role="alert">
      <CardHeader>
        <CardTitle>{title}</CardTitle>
        {description === undefined ? null : <CardDescription>{description}</CardDescription>}
      </CardHeader>
      <CardContent>{action}</CardContent>
    </Card>
  );
}
