// The store's search index against the real program: every product search answers the same
// with it as without it (each read of the index replaced by all products), for texts it serves
// and texts it cannot (one or two characters, characters outside ASCII, punctuation), and still
// after products are added, renamed, deleted and a backup is restored.
import { and, asc, eq, isNull } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { nativeCommands, queryStep, type DomainContext } from '../../data';
import { generics, manufacturers, products } from '../../data/schema';
import { COMMON_WORD_ENTRIES, findTypoMatches, NAME_WALK_ROWS, narrowingWords, productSearchWhere, searchCatalog, searchNarrowing } from '../../stock';
import { addUser, ensureStoreRows, openNewStore, runSteps, startFrameHost, testContext, type FrameHost } from '../../test_support/frame_host';
import { nameWalkRows } from '../../test_support/name_walk_rows';
import { plainNames, plainTypoMatches } from '../../test_support/bench_store/plain_search_forms';
import { explainStatements, sentStatements } from '../../test_support/query_plans';
import { searchIndexOff } from '../../test_support/search_index_off';
import { catalogueSteps, type ProductSpec } from '../../test_support/search_shop';
import { searchSellable } from './search_sellable';

const SHOP: ProductSpec[] = [
  { name: 'Panadol', strength: '500mg', dosageForm: 'Tablet', maker: 'Northgate Remedies', salts: ['Paracetamol'] },
  { name: 'Panadol Extra', strength: '500mg/65mg', dosageForm: 'Tablet', maker: 'Northgate Remedies', salts: ['Paracetamol', 'Caffeine'] },
  { name: 'PARA-CETAMOL', strength: '120mg/5ml', dosageForm: 'Oral-Susp.', maker: 'Riverbend Labs' },
  { name: 'Brufen', strength: '400mg', dosageForm: 'Tablet', maker: 'Eastfield Pharma', salts: ['Ibuprofen'] },
  { name: 'Augmentin', strength: '625mg', dosageForm: 'Tablet', maker: 'Westwood (Pvt) Ltd', salts: ['Amoxicillin', 'Clavulanic Acid'] },
  { name: 'Zinc 50%', dosageForm: 'Ointment' },
  { name: 'A_B|C "q"', dosageForm: 'Cream' },
  { name: 'Back\\Slash', dosageForm: 'Gel', inactive: true },
  { name: 'İbuprofen Kid', strength: '100mg', dosageForm: 'Syrup' },
  { name: 'Ĉefspan', strength: '400 mg', dosageForm: 'Capsule' },
  { name: ' Lead Space', dosageForm: 'Tablet' },
  { name: 'ŜŜulfa', dosageForm: 'Tablet' },
  { name: 'Xulfa', dosageForm: 'Tablet' },
  { name: 'Two  Spaces', dosageForm: 'Tablet' },
  { name: 'Panadol Trail ', strength: '500mg', dosageForm: 'Tablet' },
  { name: 'Calpol', strength: '250mg', dosageForm: 'Syrup', maker: 'Riverbend Labs', removedSalts: ['Ibuprofen'] },
  { name: 'Amoxil', strength: '500mg', dosageForm: 'Capsule', salts: ['Amoxicillin'], deleted: true },
];

const TEXTS = [
  // One and two characters, which trigrams cannot look up.
  'p', 'pa', 'PA', 'mg', '0%', 'a_', 'b|', 'ĉe', '"q', 'q"', 'i', '-',
  // Words the index serves, with the search's ignored characters and case.
  'pan 500', 'PANADOL extra', 'para-cetamol', 'para cet', '120mg/5 ml', 'oral-susp', 'susp.', 'tab', 'ointment',
  'ibu', 'caff tablet', 'riverbend syrup', 'westwood pvt', 'clavulanic', '50%', 'a_b|c', 'k\\s', '"q"', "o'brien",
  // Outside ASCII, in names and typed.
  'ĉefspan', 'efspan', 'İbuprofen', 'ibuprofen kid', 'kid', 'lead space', 'two spaces', 'twospaces', 'trail',
  // Typo retries: one slip, two, a word too short, digits.
  'augmentn', 'agmentin', 'brufn', 'panadl', 'zentl', 'calpl 250', 'amx', '12345678', 'qqqqqqqq', 'ibuprofn', 'cefspan',
  // As many slips as the word's length allows, letters added or dropped between the stretches
  // the index looks up, so that those stretches stand as far apart as a match lets them.
  'paraxxcetamol', 'parcetmol', 'augmntn', 'auggmentinn', 'augxmentin', 'pnadol', 'panaxdol', 'brfen', 'bruxen', 'calxpol',
  'clpol', 'clpo', 'pnad', 'xtrra', 'ectra', 'westwod',
  // One slip in a word of four to six characters: names outside ASCII, the last one begun by a
  // name that SQL cannot fold and by one of plain letters.
  'ĉefspn', 'kidd', 'ŝulfa',
  // Common words, which walk the products in name order instead.
  'common', 'common 51', 'common common', 'co', 'comon', 'hillside', 'common mg', 'mg common', 'co mm', 'common 1',
  // Common words that seldom stand together, which narrow at once instead.
  'common syr', 'syrup common 5', 'rare syr', 'ra 5',
  // Makers and salts renamed.
  'eastgate', 'citrate',
];

/** Every product of the store the condition accepts (deleted and inactive too), by id. */
async function acceptedIds(ctx: DomainContext, text: string, typoIds: string[][]): Promise<string[]> {
  const rows = await ctx.db
    .select({ id: products.id })
    .from(products)
    .leftJoin(manufacturers, eq(manufacturers.id, products.manufacturerId))
    .where(and(eq(products.storeId, ctx.storeId), productSearchWhere(ctx, text, { typoIds })))
    .orderBy(asc(products.id));
  return rows.map((row) => row.id);
}

/** Every search's answer for each text, through the given context. */
async function answers(ctx: DomainContext): Promise<unknown[]> {
  const out: unknown[] = [];
  for (const text of TEXTS) {
    const typoIds = await findTypoMatches(ctx, text);
    out.push({
      text,
      typoIds,
      accepted: [await acceptedIds(ctx, text, []), await acceptedIds(ctx, text, typoIds)],
      sellable: await searchSellable(ctx, text, 12),
      catalog: [
        await searchCatalog(ctx, text),
        await searchCatalog(ctx, text, { includeInactive: true }),
        await searchCatalog(ctx, text, { masterOnly: true }),
      ],
    });
  }
  return out;
}

describe('the product search index', () => {
  let fh: FrameHost;
  let ctx: DomainContext;

  /** The answers with and without the index agree, and the index was read on the way. */
  async function expectSameAnswers() {
    const replaced = { count: 0 };
    const withIndex = await answers(ctx);
    expect(withIndex).toEqual(await answers(searchIndexOff(ctx, replaced)));
    expect(replaced.count).toBeGreaterThan(TEXTS.length);
    return withIndex;
  }

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
    await ensureStoreRows(ctx);
    await runSteps(ctx, catalogueSteps(ctx, SHOP));
    const other = testContext(`${ctx.storeId}-other`);
    await runSteps(other, catalogueSteps(other, [{ name: 'Panadol Other Store', maker: 'Elsewhere', salts: ['Ibuprofen'] }]));
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('changes no answer of any search', async () => {
    const found = await expectSameAnswers();
    // The comparison is not empty: the index finds what the words name.
    const sellable = (text: string) => (found.find((a) => (a as { text: string }).text === text) as { sellable: { name: string }[] }).sellable;
    expect(sellable('para-cetamol').map((p) => p.name)).toEqual(['PARA-CETAMOL', 'Panadol', 'Panadol Extra']);
    expect(sellable('two spaces').map((p) => p.name)).toEqual(['Two  Spaces']);
    expect(sellable('augmentn').map((p) => p.name)).toEqual(['Augmentin']);
    expect(sellable('ibuprofn').map((p) => p.name)).toEqual(['İbuprofen Kid']);
    for (const [text, name] of [
      ['paraxxcetamol', 'PARA-CETAMOL'],
      ['parcetmol', 'PARA-CETAMOL'],
      ['augmntn', 'Augmentin'],
      ['auggmentinn', 'Augmentin'],
      ['pnadol', 'Panadol'],
      ['brfen', 'Brufen'],
      ['calxpol', 'Calpol'],
      ['clpo', 'Calpol'],
    ]) {
      expect(sellable(text).map((p) => p.name), text).toContain(name);
    }
  }, 60_000);

  it('finds the typo matches that measuring every live name finds', async () => {
    const names = await plainNames(ctx);
    for (const text of TEXTS) expect(await findTypoMatches(ctx, text), text).toEqual(plainTypoMatches(names, text));
  });

  it("reads the typo candidates' names from the index of names by id, never from the table", async () => {
    // Two slips (every candidate read), and one (the beginnings first, then every candidate).
    for (const [text, reads] of [['parcetmol', 1], ['brufn pnad', 1], ['xtrra', 2]] as const) {
      const watched = testContext(ctx.storeId, { wrap: {} });
      expect(await findTypoMatches(watched, text)).not.toEqual([[]]);
      const sent = await explainStatements(ctx.driver, sentStatements(watched.driver));
      expect(sent, text).toHaveLength(reads);
      for (const read of sent) expect(read.plan, read.sql).toMatch(/SEARCH products USING COVERING INDEX idx_products_id_store_deleted_name \(id=\?\)/);
    }
  });

  it('follows products added, renamed, deactivated and deleted, and a restored backup', async () => {
    const owner = await addUser(ctx, { username: 'owner-s', role: 'owner', pin: '1234' });
    const backup = await nativeCommands.createBackup();

    await runSteps(ctx, catalogueSteps(ctx, [{ name: 'Zentel', strength: '400mg', dosageForm: 'Tablet', maker: 'Hillside' }, { name: 'Cal-pol Plus' }]));
    const byName = async (name: string) =>
      (await ctx.db.select({ id: products.id }).from(products).where(and(eq(products.name, name), isNull(products.deletedAt))).get())!.id;
    const [panadol, brufen, augmentin] = [await byName('Panadol'), await byName('Brufen'), await byName('Augmentin')];
    const now = ctx.clock.now();
    await runSteps(ctx, [
      queryStep(ctx.db.update(products).set({ name: 'Panadeine', strength: '8mg', updatedAt: now }).where(eq(products.id, panadol))),
      queryStep(ctx.db.update(products).set({ deletedAt: now }).where(eq(products.id, brufen))),
      queryStep(ctx.db.update(products).set({ isActive: false }).where(eq(products.id, augmentin))),
      queryStep(ctx.db.update(manufacturers).set({ name: 'Eastgate Pharma', updatedAt: now }).where(eq(manufacturers.name, 'Riverbend Labs'))),
      queryStep(ctx.db.update(generics).set({ name: 'Caffeine Citrate', updatedAt: now }).where(eq(generics.name, 'Caffeine'))),
    ]);
    const changed = await expectSameAnswers();

    await nativeCommands.restoreBackup(backup.path, null, null, owner.id, owner.id);
    const restored = await expectSameAnswers();
    const names = (list: unknown[], text: string) =>
      (list.find((a) => (a as { text: string }).text === text) as { sellable: { name: string }[] }).sellable.map((p) => p.name);
    expect(names(changed, 'pan 500')).toEqual(['Panadol Extra', 'Panadol Trail ']);
    expect(names(changed, 'zentl')).toEqual(['Zentel']);
    expect(names(changed, 'eastgate')).toEqual(['Calpol', 'PARA-CETAMOL']);
    expect(names(changed, 'citrate')).toEqual(['Panadol Extra']);
    expect(names(changed, 'riverbend syrup')).toEqual([]);
    expect(names(restored, 'pan 500')).toEqual(['Panadol', 'Panadol Extra', 'Panadol Trail ']);
    expect(names(restored, 'zentl')).toEqual([]);
  }, 120_000);

  it('walks products in name order for words too common to narrow by, with the same answers', async () => {
    // Equal names too, which the selling screen orders by id and the catalogue search as written,
    // where the pages of 12 and 20 matches of "common" end.
    const many = [
      ...Array.from({ length: COMMON_WORD_ENTRIES + 20 }, (_, i) => ({ name: `Common ${i}`, strength: `${i}mg` })),
      ...['107', '112'].flatMap((n) => ['z', 'a', 'm'].map((strength) => ({ name: `Common ${n}`, strength: `${strength}mg` }))),
    ];
    // As many syrups, none of them named Common.
    const syrups = Array.from({ length: COMMON_WORD_ENTRIES + 10 }, (_, i) => ({ name: `Rare ${i}`, strength: `${i}ml`, dosageForm: 'Syrup' }));
    await runSteps(ctx, catalogueSteps(ctx, [...many, ...syrups]));
    expect(await narrowingWords(ctx, 'common zentel x hillside')).toEqual([false, true, false, true]);
    expect(await searchNarrowing(ctx, 'common syr')).toEqual({ narrowing: [true, true], walkFirst: false, unmatched: false });
    expect((await searchNarrowing(ctx, 'rare syr')).walkFirst).toBe(true);
    expect(await narrowingWords(ctx, 'common x')).toEqual([true, false]);
    expect(await narrowingWords(ctx, 'common x common')).toEqual([true, false, true]);
    const found = await expectSameAnswers();
    const names = (text: string) =>
      (found.find((a) => (a as { text: string }).text === text) as { sellable: { name: string }[] }).sellable.map((p) => p.name);
    expect(names('common 51').slice(0, 3)).toEqual(['Common 151', 'Common 251', 'Common 351']);
  }, 60_000);

  it('answers the same through the walk of the name order whether its rows hold a page or not', async () => {
    // Runs on the common products above: every search without the walk, then with it ending
    // before a page, at a page's last row, after it, and at its own bound.
    expect(await searchNarrowing(ctx, 'common common')).toEqual({ narrowing: [true, true], walkFirst: true, unmatched: false });
    expect(await searchNarrowing(ctx, 'co mm')).toEqual({ narrowing: [true, true], walkFirst: true, unmatched: false });
    expect(await searchNarrowing(ctx, 'co')).toEqual({ narrowing: [true], walkFirst: true, unmatched: false });
    expect(await searchNarrowing(ctx, 'x')).toEqual({ narrowing: [false], walkFirst: true, unmatched: false });
    expect((await searchNarrowing(ctx, 'common zentel')).walkFirst).toBe(false);
    // A word nothing holds: the search goes straight to the typo matches, and finds them.
    expect(await searchNarrowing(ctx, 'common commn')).toEqual({ narrowing: [false, true], walkFirst: false, unmatched: true });
    const typo = await searchSellable(ctx, 'commn', 12);
    expect(typo).toHaveLength(12);
    expect(typo).toEqual(await searchSellable(searchIndexOff(ctx), 'commn', 12));
    const plain = await answers(nameWalkRows(ctx, 0));
    for (const rows of [1, 13, NAME_WALK_ROWS]) {
      const walked = { count: 0 };
      expect(await answers(nameWalkRows(ctx, rows, walked)), `walk of ${rows} rows`).toEqual(plain);
      expect(walked.count).toBeGreaterThan(0);
    }
    // Every end of the walk around the pages' ends, ties among them.
    const pages = (on: DomainContext) =>
      Promise.all([searchSellable(on, 'common', 12), searchCatalog(on, 'common'), searchCatalog(on, 'co', { includeInactive: true })]);
    const whole = await pages(nameWalkRows(ctx, 0));
    expect(whole[0].map((p) => p.name).slice(10)).toEqual(['Common 107', 'Common 107']);
    expect(whole[1].map((p) => p.name).slice(18)).toEqual(['Common 111', 'Common 112']);
    for (let rows = 1; rows <= 40; rows += 1) expect(await pages(nameWalkRows(ctx, rows)), `walk of ${rows} rows`).toEqual(whole);
    // A page the walk holds is its answer: no second read. (This store is shorter than the
    // program's own walk, which therefore never holds a page here.)
    const reads = async (rows: number) => {
      const counted = testContext(ctx.storeId, { wrap: {} });
      await searchSellable(nameWalkRows(counted, rows), 'common mg', 12);
      return counted.driver.counts.query;
    };
    expect(await reads(0)).toBe((await reads(40)) + 1);
    expect(await reads(NAME_WALK_ROWS)).toBe(await reads(0));
  }, 120_000);
});
