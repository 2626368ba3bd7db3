// The receipt logo raster on a real canvas: the raster modules, bundled by the page's own Vite,
// run in a blank Chromium page and draw PNGs made here. Nothing of the program is needed; the
// page's address is answered by the test itself and never dialled.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { repoRoot } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { encodePng } from '../support/png.mjs';

const ui = join(repoRoot, 'apps', 'pos', 'ui');
const ORIGIN = 'http://127.0.0.1:9';

const WHITE = [255, 255, 255, 255];
const BLACK = [0, 0, 0, 255];
/** 1000 × 400: white on the left half, black on the right. */
const WIDE = encodePng(1000, 400, (x) => (x < 500 ? WHITE : BLACK));
/** 24 × 3 at its natural size: a black first byte, alternate dots, a black last byte. */
const PATTERN = encodePng(24, 3, (x, y) => {
  const black = y === 0 ? x < 8 : y === 1 ? x % 2 === 0 : x >= 16;
  return black ? BLACK : WHITE;
});
/** Black, but wholly transparent: prints as paper. */
const CLEAR = encodePng(32, 32, () => [0, 0, 0, 0]);
const IMAGES = { 'wide.png': WIDE, 'pattern.png': PATTERN, 'clear.png': CLEAR, 'broken.png': Buffer.from('not a picture at all') };

let browser;
let page;
/** The bundle's files by path, and how often each image was fetched. */
let files;
const fetched = new Map();

/** Builds the raster modules into one script that puts them on `window.raster`, with plain arrays for the test to read. */
async function bundleRasterModules() {
  const { build } = await import(pathToFileURL(join(ui, 'node_modules', 'vite', 'dist', 'node', 'index.js')).href);
  const dir = mkdtempSync(join(tmpdir(), 'qiv-raster-'));
  const receipt = (file) => JSON.stringify(join(ui, 'sell', 'receipt', file));
  const entry = join(dir, 'entry.ts');
  writeFileSync(
    entry,
    `import { EscPosBuilder } from ${receipt('escpos_builder.ts')};
import { fiscalLogoRaster, storeLogoRaster } from ${receipt('logo_rasters.ts')};
import { rasterizeImage } from ${receipt('rasterize_image.ts')};
const plain = (r) => r && { width: r.width, height: r.height, data: Array.from(r.data), printed: Array.from(new EscPosBuilder().image(r).toBytes()) };
window.raster = {
  rasterize: async (source, maxWidth) => plain(await rasterizeImage(source, maxWidth)),
  storeLogo: async (settings) => plain(await storeLogoRaster(settings)),
  fiscalLogo: async () => plain(await fiscalLogoRaster()),
};
`,
  );
  try {
    const result = await build({
      configFile: false,
      root: dir,
      logLevel: 'silent',
      build: { write: false, minify: false, modulePreload: false, target: 'es2022', rolldownOptions: { input: entry, output: { entryFileNames: 'raster.js' } } },
    });
    const [{ output }] = [result].flat();
    return new Map(output.map((f) => [`/${f.fileName}`, f.type === 'chunk' ? f.code : f.source]));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const CONTENT_TYPES = { js: 'text/javascript', svg: 'image/svg+xml', png: 'image/png' };

before(async () => {
  files = await bundleRasterModules();
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === '/') return route.fulfill({ contentType: 'text/html', body: '<!doctype html><script type="module" src="/raster.js"></script>' });
    const name = path.replace(/^\/img\//, '');
    const body = path.startsWith('/img/') ? IMAGES[name] : files.get(path);
    if (path.startsWith('/img/')) fetched.set(name, (fetched.get(name) ?? 0) + 1);
    if (body === undefined) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ contentType: CONTENT_TYPES[path.split('.').pop()], body: Buffer.from(body), headers: { 'Cache-Control': 'no-store' } });
  });
  await page.goto(`${ORIGIN}/`);
  await page.waitForFunction(() => window.raster !== undefined);
  // Every image the raster code makes and every drawing on a canvas, counted.
  await page.evaluate(() => {
    window.imagesMade = 0;
    window.draws = 0;
    const PageImage = window.Image;
    window.Image = class extends PageImage {
      constructor(...args) {
        super(...args);
        window.imagesMade += 1;
      }
    };
    const drawImage = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (...args) {
      window.draws += 1;
      return drawImage.apply(this, args);
    };
  });
});

after(async () => {
  await browser?.close();
});

const counts = () => page.evaluate(() => ({ images: window.imagesMade, draws: window.draws }));

test('a 1000 × 400 image at 384 dots prints 384 × 154, its GS v 0 header to match, the black half black', async () => {
  const r = await page.evaluate((src) => window.raster.rasterize(src, 384), `${ORIGIN}/img/wide.png`);
  assert.equal(r.width, 384);
  assert.equal(r.height, 154);
  assert.deepEqual(r.printed.slice(0, 8), [29, 118, 48, 0, 48, 0, 154, 0]);
  assert.equal(r.data.length, 48 * 154);
  assert.equal(r.printed.length, 8 + 48 * 154);
  // Away from the edge, where smoothing may grey a dot: the left 23 bytes white, the right 23 black.
  for (let y = 0; y < r.height; y += 1) {
    const row = r.data.slice(y * 48, (y + 1) * 48);
    assert.deepEqual(row.slice(0, 23), Array(23).fill(0), `row ${y}`);
    assert.deepEqual(row.slice(25), Array(23).fill(0xff), `row ${y}`);
  }
});

test('a black-on-white pattern at its natural size gives its own bits, leftmost dot first', async () => {
  const r = await page.evaluate((src) => window.raster.rasterize(src), `${ORIGIN}/img/pattern.png`);
  assert.deepEqual([r.width, r.height], [24, 3]);
  assert.deepEqual(r.data, [0xff, 0x00, 0x00, 0xaa, 0xaa, 0xaa, 0x00, 0x00, 0xff]);
});

test('a transparent image prints no black dot', async () => {
  const r = await page.evaluate((src) => window.raster.rasterize(src), `${ORIGIN}/img/clear.png`);
  assert.deepEqual([r.width, r.height], [32, 32]);
  assert.ok(r.data.every((b) => b === 0));
});

test('an image that cannot be read gives no raster', async () => {
  for (const src of [`${ORIGIN}/img/broken.png`, `${ORIGIN}/img/missing.png`, 'data:image/png;base64,bm90IGEgcG5n']) {
    assert.equal(await page.evaluate((s) => window.raster.rasterize(s), src), null, src);
  }
});

test('the store logo is drawn once for a logo and paper width, again when either changes', async () => {
  const logo = `${ORIGIN}/img/wide.png`;
  const storeLogo = (settings) => page.evaluate((s) => window.raster.storeLogo(s), settings);
  assert.equal(await storeLogo({ logo: null, paperWidth: 80 }), null);

  const before = await counts();
  const first = await storeLogo({ logo, paperWidth: 80 });
  assert.deepEqual([first.width, first.height], [384, 154]);
  const afterFirst = await counts();
  assert.deepEqual(afterFirst, { images: before.images + 1, draws: before.draws + 1 });

  assert.deepEqual(await storeLogo({ logo, paperWidth: 80 }), first);
  assert.deepEqual(await counts(), afterFirst, 'the second call decoded and drew nothing');

  const narrow = await storeLogo({ logo, paperWidth: 58 });
  assert.deepEqual([narrow.width, narrow.height], [256, 102]);
  assert.deepEqual(await counts(), { images: afterFirst.images + 1, draws: afterFirst.draws + 1 });
});

test("the tax authority's mark ships with the page and is drawn once", async () => {
  const before = await counts();
  const mark = await page.evaluate(() => window.raster.fiscalLogo());
  assert.deepEqual([mark.width, mark.height], [160, 160]);
  assert.ok(mark.data.some((b) => b !== 0), 'the mark prints something');
  assert.deepEqual(await page.evaluate(() => window.raster.fiscalLogo()), mark);
  assert.deepEqual(await counts(), { images: before.images + 1, draws: before.draws + 1 });
});
