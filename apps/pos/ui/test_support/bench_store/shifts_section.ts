// A shift per cashier and shop day: opened at the PC they sell on a little before 09:00 and
// closed a little after 23:00, as the till opens and closes them, with the drawer counted at
// the close (now and then a little off). The retired cashier's shifts end with their counter.
import { eq } from 'drizzle-orm';

import { auditStep, queryStep } from '../../data';
import { shifts } from '../../data/schema';
import type { BenchSection } from './generation_types';
import { CLOSES_MS, OPENS_MS } from './year_calendar';

const MINUTE_MS = 60_000;

export const shiftsSection: BenchSection = {
  name: 'a shift per cashier and day',
  async make({ ctx, random, writer, made }) {
    const year = made.year;
    if (year === undefined) return;
    for (let day = 0; day < year.days.length; day += 1) {
      const ids: (string | null)[] = [];
      for (let member = 0; member < year.crew.length; member += 1) {
        if (member === year.crew.length - 1 && day >= year.retiredDay) {
          ids.push(null);
          continue;
        }
        const { cashierId, deviceId } = year.crew[member];
        const openedAt = year.days[day] + OPENS_MS - random.int(1, 20) * MINUTE_MS;
        const closedAt = year.days[day] + CLOSES_MS + random.int(1, 20) * MINUTE_MS;
        const openingCash = random.int(20, 60) * 10_000;
        const expectedCash = openingCash + random.int(100, 900) * 10_000;
        const difference = random.chance(0.1) ? random.int(-5, 5) * 1_000 : 0;
        const id = ctx.ids.newId();
        ctx.clockMs.ms = openedAt;
        ctx.deviceId = deviceId;
        await writer.add(
          queryStep(ctx.db.insert(shifts).values({ id, storeId: ctx.storeId, userId: cashierId, openedAt, openingCash, deviceId, createdAt: openedAt, updatedAt: openedAt })),
          auditStep(ctx, { userId: cashierId, action: 'shift.opened', entity: 'shifts', entityId: id, details: { openingCash } }),
        );
        ctx.clockMs.ms = closedAt;
        await writer.add(
          queryStep(
            ctx.db
              .update(shifts)
              .set({ closedAt, expectedCash, countedCash: expectedCash + difference, difference, updatedAt: closedAt })
              .where(eq(shifts.id, id)),
          ),
          auditStep(ctx, { userId: cashierId, action: 'shift.closed', entity: 'shifts', entityId: id, details: { expectedCash, countedCash: expectedCash + difference, difference } }),
        );
        ids.push(id);
      }
      year.shiftIds.push(ids);
    }
    ctx.deviceId = year.mainDeviceId;
  },
};
