// Writes the bench catalogue: 36,295 invented items shaped like a full-size pharmacy catalogue,
// in the columns of catalog_items.csv, for the benchmarks' executable only (the shipped build
// embeds the sample). Seeded, so every run writes the same file: the committed search queries
// name its items. Shapes follow the real data: about four in five items are medicines, made of
// about 1,500 generics in one- to three-part combinations by about 400 makers, several
// strengths and forms of a brand side by side; three in five carry an in-store EAN-13 barcode.
//   node make_bench_catalog.mjs <out.csv>
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ITEMS = 36_295;
const GENERICS = 1_500;
const MAKERS = 400;

/** sfc32, as the bench-store generator seeds its rows. */
function seeded(seed) {
  let a = 0x9e3779b9;
  let b = 0x243f6a88;
  let c = 0xb7e15162;
  let d = seed >>> 0;
  const next = () => {
    const t = (((a + b) | 0) + d) | 0;
    d = (d + 1) | 0;
    a = b ^ (b >>> 9);
    b = (c + (c << 3)) | 0;
    c = (c << 21) | (c >>> 11);
    c = (c + t) | 0;
    return (t >>> 0) / 4294967296;
  };
  for (let i = 0; i < 16; i += 1) next();
  const int = (min, max) => min + Math.floor(next() * (max - min + 1));
  const pick = (items) => items[Math.floor(next() * items.length)];
  /** Index 0 … n − 1, the first ones far more often (a long tail). */
  const skewed = (n, power = 2.2) => Math.floor(n * next() ** power);
  const weighted = (entries) => {
    const total = entries.reduce((sum, [, w]) => sum + w, 0);
    let x = next() * total;
    for (const [value, w] of entries) {
      x -= w;
      if (x < 0) return value;
    }
    return entries[entries.length - 1][0];
  };
  return { next, int, pick, skewed, weighted, chance: (p) => next() < p };
}

const ONSETS = ['b', 'br', 'c', 'cl', 'd', 'dr', 'f', 'fl', 'g', 'gr', 'h', 'k', 'kr', 'l', 'm', 'n', 'p', 'pr',
  'r', 's', 'st', 't', 'tr', 'v', 'z', 'qu', 'sh', 'ph', 'th', 'x'];
const VOWELS = ['a', 'e', 'i', 'o', 'u', 'a', 'o', 'e', 'ai', 'io', 'y'];
const CODAS = ['', '', '', 'n', 'r', 'l', 's', 'x', 'm', 'nt', 'st', 'rb', 'v'];
const GENERIC_ENDINGS = ['cillin', 'mycin', 'prazole', 'sartan', 'olol', 'pril', 'statin', 'dipine', 'tidine',
  'floxacin', 'conazole', 'vir', 'parin', 'setron', 'triptan', 'lukast', 'gliptin', 'afil', 'oxetine', 'azepam',
  'profen', 'sone', 'done', 'thiazide', 'semide', 'pine', 'fenac', 'mol', 'cycline', 'zolam', 'tropium',
  'dronate', 'glitazone', 'formin', 'amide', 'oxin', 'barb', 'caine', 'triol', 'fibrate'];
const BRAND_ENDINGS = ['ex', 'ol', 'in', 'a', 'on', 'ix', 'ar', 'um', 'en', 'ax', 'ac', 'id', 'al', 'or', 'is',
  'ene', 'ova', 'yl', 'ant', 'ium'];
const BRAND_WORDS = ['Forte', 'DS', 'Plus', 'XR', 'SR', 'Kids', 'Max', 'CR', 'Extra', 'Junior'];
const MAKER_SUFFIXES = ['Pharmaceuticals', 'Pharmaceuticals (Pvt) Ltd', 'Pharma', 'Pharma (Pvt) Ltd', 'Labs',
  'Laboratories', 'Laboratories (Pvt) Ltd', 'Pvt Ltd', '(Pvt) Ltd', 'Industries', 'Healthcare',
  'Life Sciences', 'Pharma Pakistan', 'Ltd', 'Co.', 'Pharmaceutical Co.', 'Remedies'];
const NUTRIENTS = ['Vitamin C', 'Vitamin D3', 'Calcium', 'Zinc', 'Iron', 'Folic Acid', 'Multivitamin', 'Omega 3',
  'Magnesium', 'Biotin', 'Vitamin B Complex', 'Vitamin E', 'Cod Liver Oil', 'Probiotic'];

const SOLID_STRENGTHS = ['5mg', '10mg', '20mg', '25mg', '40mg', '50mg', '100mg', '125mg', '150mg', '200mg', '250mg',
  '300mg', '400mg', '500mg', '625mg', '750mg', '1g', '2.5mg', '0.5mg', '1000mg'];
const LIQUID_STRENGTHS = ['125mg/5ml', '250mg/5ml', '5mg/5ml', '100mg/5ml', '200mg/5ml', '2mg/5ml', '60mg/5ml'];
const INJECTION_STRENGTHS = ['500mg', '1g', '250mg', '40mg/ml', '4mg/2ml', '75mg/3ml', '2g', '10mg/ml'];
const TOPICAL_STRENGTHS = ['1%', '2%', '0.05%', '0.1%', '0.025%', '5%', '10%'];
const DROP_STRENGTHS = ['0.3%', '0.5%', '0.1%', '1%'];

/**
 * The medicine forms, as often as a catalogue lists them, each with how it is packed:
 * [form, weight, strengths, pack(random) → {base_unit, pack_unit, pack_size, box_unit, box_size, net_quantity}].
 */
const MEDICINE_FORMS = [
  ['Tablet', 40, SOLID_STRENGTHS, (r) => solid(r, 'tablet')],
  ['Capsule', 15, SOLID_STRENGTHS, (r) => solid(r, 'capsule')],
  ['Syrup', 10, LIQUID_STRENGTHS, (r) => bottle(r, ['60ml', '90ml', '100ml', '120ml', '450ml'])],
  ['Suspension', 5, LIQUID_STRENGTHS, (r) => bottle(r, ['60ml', '90ml', '100ml'])],
  ['Injection', 10, INJECTION_STRENGTHS, (r) => ({ ...packed('ampoule', 'box', r.pick([1, 5, 10, 25]), 0), net_quantity: r.pick(['1ml', '2ml', '5ml', '10ml']) })],
  ['Sachet', 3, SOLID_STRENGTHS, (r) => packed('sachet', 'box', r.pick([10, 20, 30]), 0)],
  ['Drops', 4, DROP_STRENGTHS, (r) => bottle(r, ['5ml', '10ml', '15ml'])],
  ['Cream', 3, TOPICAL_STRENGTHS, (r) => tube(r)],
  ['Ointment', 2, TOPICAL_STRENGTHS, (r) => tube(r)],
  ['Gel', 2, TOPICAL_STRENGTHS, (r) => tube(r)],
  ['Infusion', 2, ['0.9%', '5%', '500mg/100ml', '1g/100ml'], (r) => bottle(r, ['100ml', '500ml', '1000ml'])],
  ['Inhaler', 1, ['100mcg', '200mcg', '50mcg'], () => packed('inhaler', 'inhaler', 1, 0)],
  ['Suppository', 1, ['100mg', '125mg', '250mg'], (r) => packed('suppository', 'strip', r.pick([5, 10]), 0)],
  ['Lozenge', 1, ['2mg', '5mg'], (r) => packed('lozenge', 'strip', r.pick([8, 16]), 0)],
  ['Solution', 1, ['1%', '5%', '10mg/ml'], (r) => bottle(r, ['30ml', '60ml', '100ml'])],
];

function packed(base, pack, size, box, net = '') {
  return { base_unit: base, pack_unit: pack, pack_size: size, box_unit: box > 0 ? 'box' : '', box_size: box, net_quantity: net };
}

function solid(r, base) {
  const roll = r.next();
  // A few as the real data has them: the strip as the base unit, or no base unit at all.
  if (roll < 0.03) return packed(base, base, 10, 0);
  if (roll < 0.06) return packed('', 'strip', r.pick([10, 14]), 0);
  return packed(base, 'strip', r.pick([10, 10, 10, 14, 20, 30, 6, 4]), r.pick([1, 2, 3, 5, 10, 0, 0]));
}

function bottle(r, sizes) {
  return packed('bottle', 'bottle', 1, 0, r.pick(sizes));
}

function tube(r) {
  return packed('tube', 'tube', 1, 0, r.pick(['10g', '15g', '20g', '30g']));
}

/** Other kinds: [kind, weight, items of the kind as [form, base, pack, pack sizes, net quantities, name words]]. */
const OTHER_KINDS = [
  ['supplement', 7, [
    ['Tablet', 'tablet', 'strip', [10, 30], [''], []],
    ['Capsule', 'capsule', 'strip', [10, 30], [''], []],
    ['Syrup', 'bottle', 'bottle', [1], ['120ml', '200ml'], []],
    ['Sachet', 'sachet', 'box', [10, 30], [''], []],
    ['Powder', 'tin', 'tin', [1], ['200g', '400g'], []],
  ]],
  ['personal_care', 5, [
    ['Lotion', 'bottle', 'bottle', [1], ['100ml', '200ml'], ['Lotion', 'Body Lotion']],
    ['Shampoo', 'bottle', 'bottle', [1], ['100ml', '200ml', '400ml'], ['Shampoo', 'Anti Dandruff']],
    ['Soap', 'piece', 'piece', [1], ['75g', '100g'], ['Soap', 'Bar']],
    ['Cream', 'tube', 'tube', [1], ['50g', '75g'], ['Cream', 'Sunblock', 'Face Wash']],
    ['Toothpaste', 'tube', 'tube', [1], ['100g', '150g'], ['Toothpaste', 'Gel']],
  ]],
  ['baby', 3, [
    ['Other', 'pack', 'pack', [1], [''], ['Diapers Small', 'Diapers Medium', 'Diapers Large', 'Wipes']],
    ['Powder', 'tin', 'tin', [1], ['400g', '900g'], ['Milk Stage 1', 'Milk Stage 2', 'Cereal']],
    ['Lotion', 'bottle', 'bottle', [1], ['100ml', '200ml'], ['Baby Lotion', 'Baby Oil', 'Baby Shampoo']],
  ]],
  ['medical', 3, [
    ['Other', 'piece', 'box', [10, 50, 100], [''], ['Syringe 3cc', 'Syringe 5cc', 'Gloves', 'Cannula', 'Face Mask']],
    ['Other', 'piece', 'piece', [1], [''], ['Bandage', 'Crepe Bandage', 'Thermometer', 'Cotton Roll']],
    ['Other', 'strip', 'box', [25, 50], [''], ['Test Strips', 'Lancets']],
  ]],
  ['herbal', 2, [
    ['Syrup', 'bottle', 'bottle', [1], ['120ml', '200ml'], []],
    ['Tablet', 'tablet', 'strip', [10], [''], []],
    ['Drops', 'bottle', 'bottle', [1], ['30ml'], []],
    ['Oil', 'bottle', 'bottle', [1], ['50ml', '100ml'], ['Oil']],
  ]],
];

const capital = (word) => word[0].toUpperCase() + word.slice(1);

function makeWord(r, syllables) {
  let word = '';
  for (let i = 0; i < syllables; i += 1) word += r.pick(ONSETS) + r.pick(VOWELS) + (i === syllables - 1 ? '' : r.pick(CODAS));
  return word;
}

/** `count` different names from `make`, none in `taken` (which they join). */
function distinct(count, make, taken) {
  const names = [];
  while (names.length < count) {
    const name = make();
    if (taken.has(name.toLowerCase())) continue;
    taken.add(name.toLowerCase());
    names.push(name);
  }
  return names;
}

/** An EAN-13 in the in-store range (prefixes 20 to 29), with its check digit. */
function storeBarcode(r) {
  let digits = `2${r.int(0, 9)}`;
  for (let i = 0; i < 10; i += 1) digits += r.int(0, 9);
  return digits + ean13Check(digits);
}

export function ean13Check(twelve) {
  let sum = 0;
  for (let i = 0; i < 12; i += 1) sum += Number(twelve[i]) * (i % 2 === 0 ? 1 : 3);
  return String((10 - (sum % 10)) % 10);
}

function csvField(value) {
  const text = String(value);
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export const COLUMNS = ['id', 'brand_name', 'strength', 'dosage_form', 'manufacturer', 'generic_name', 'pack_size',
  'pack_unit', 'barcode', 'kind', 'base_unit', 'box_unit', 'box_size', 'net_quantity', 'rx_required', 'controlled'];

/** Every item of the bench catalogue, in file order. */
export function benchCatalogItems(seed = 0x5eed_c47a) {
  const r = seeded(seed);
  const taken = new Set();
  const generics = distinct(GENERICS, () => capital(makeWord(r, r.int(1, 2)) + r.pick(GENERIC_ENDINGS)), taken);
  const makers = distinct(MAKERS, () => `${capital(makeWord(r, r.int(2, 3)))} ${r.pick(MAKER_SUFFIXES)}`, taken);
  const ids = new Set();
  const barcodes = new Set();
  const newId = () => {
    for (;;) {
      let id = 'cat_';
      for (let i = 0; i < 20; i += 1) id += '0123456789abcdef'[r.int(0, 15)];
      if (!ids.has(id)) {
        ids.add(id);
        return id;
      }
    }
  };
  const newBarcode = () => {
    for (;;) {
      const code = storeBarcode(r);
      if (!barcodes.has(code)) {
        barcodes.add(code);
        return code;
      }
    }
  };
  const brandName = () => {
    for (;;) {
      const name = capital(makeWord(r, r.int(1, 2)) + r.pick(BRAND_ENDINGS));
      if (!taken.has(name.toLowerCase())) {
        taken.add(name.toLowerCase());
        return name;
      }
    }
  };
  const salts = () => {
    const parts = r.weighted([[1, 70], [2, 22], [3, 8]]);
    const chosen = new Set();
    while (chosen.size < parts) chosen.add(generics[r.skewed(GENERICS)]);
    return [...chosen].join(' + ');
  };

  const items = [];
  const add = (item) => {
    if (items.length >= ITEMS) return;
    items.push({ id: newId(), barcode: r.chance(0.6) ? newBarcode() : '', rx_required: 0, controlled: 0, ...item });
  };
  while (items.length < ITEMS) {
    const maker = makers[r.skewed(MAKERS, 1.6)];
    const kind = r.weighted([['medicine', 64], ...OTHER_KINDS.map(([k, w]) => [k, w])]);
    const brand = brandName();
    if (kind === 'medicine') {
      // A brand of one salt text, in one to four forms, each in one to three strengths.
      const generic = salts();
      const rx = r.chance(0.55) ? 1 : 0;
      const controlled = rx === 1 && r.chance(0.04) ? 1 : 0;
      const forms = r.weighted([[1, 60], [2, 28], [3, 9], [4, 3]]);
      const used = new Set();
      for (let f = 0; f < forms; f += 1) {
        const [form, , strengths, pack] = r.weighted(MEDICINE_FORMS.map((entry) => [entry, entry[1]]));
        if (used.has(form)) continue;
        used.add(form);
        const strengthCount = r.weighted([[1, 55], [2, 35], [3, 10]]);
        const strengthsUsed = new Set();
        for (let s = 0; s < strengthCount; s += 1) {
          const strength = r.pick(strengths);
          if (strengthsUsed.has(strength)) continue;
          strengthsUsed.add(strength);
          const name = r.chance(0.08) ? `${brand} ${r.pick(BRAND_WORDS)}` : brand;
          add({ brand_name: name, strength, dosage_form: form, manufacturer: maker, generic_name: generic, kind, rx_required: rx, controlled, ...pack(r) });
        }
      }
    } else {
      const shapes = OTHER_KINDS.find(([k]) => k === kind)[2];
      const variants = r.weighted([[1, 60], [2, 30], [3, 10]]);
      for (let v = 0; v < variants; v += 1) {
        const [form, base, pack, sizes, nets, words] = r.pick(shapes);
        const generic = kind === 'supplement' ? pickNutrients(r) : kind === 'herbal' && r.chance(0.5) ? `${capital(makeWord(r, 2))} extract` : '';
        const name = words.length > 0 ? `${brand} ${r.pick(words)}` : brand;
        const packSize = r.pick(sizes);
        add({
          brand_name: name,
          strength: kind === 'supplement' && r.chance(0.5) ? r.pick(['500mg', '1000IU', '50mg', '400IU', '10mg']) : '',
          dosage_form: form,
          manufacturer: maker,
          generic_name: generic,
          kind,
          base_unit: base,
          pack_unit: pack,
          pack_size: packSize,
          box_unit: '',
          box_size: 0,
          net_quantity: r.pick(nets),
        });
      }
    }
  }
  return items;
}

function pickNutrients(r) {
  const parts = r.weighted([[1, 60], [2, 30], [3, 10]]);
  const chosen = new Set();
  while (chosen.size < parts) chosen.add(r.pick(NUTRIENTS));
  return [...chosen].join(' + ');
}

export function benchCatalogCsv(items = benchCatalogItems()) {
  const lines = [COLUMNS.join(',')];
  for (const item of items) lines.push(COLUMNS.map((c) => csvField(item[c])).join(','));
  return `${lines.join('\n')}\n`;
}

if (process.argv[1] !== undefined && fileURLToPath(import.meta.url) === resolve(process.argv[1])) {
  const out = process.argv[2];
  if (out === undefined) {
    console.error('usage: node make_bench_catalog.mjs <out.csv>');
    process.exit(2);
  }
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, benchCatalogCsv());
}
