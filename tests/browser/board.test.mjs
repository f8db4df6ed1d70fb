/* The board page in a real browser: headless Chromium (through playwright-core)
   loads the page from the real web server that wbwebharness runs, while the
   test changes the pickup list and the appearance through the harness.

   Environment: WBWEBHARNESS (the harness program, required), WB_BROWSER_OUT
   (folder for screenshots, default ./browser-output), CHROMIUM (default
   /usr/bin/chromium). Exits 77 (skipped) when Chromium or playwright-core is
   not installed. */
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { deflateSync } from 'node:zlib';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SKIPPED = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const harnessPath = process.env.WBWEBHARNESS || '';
const outDir = path.resolve(process.env.WB_BROWSER_OUT || 'browser-output');

function skip(why) {
  console.log(`SKIPPED: ${why}`);
  process.exit(SKIPPED);
}

if (!fs.existsSync(chromiumPath)) skip(`no Chromium at ${chromiumPath}`);
let chromium;
try {
  ({ chromium } = createRequire(path.join(here, 'package.json'))('playwright-core'));
} catch (e) {
  skip('playwright-core is not installed (run npm ci in tests/browser)');
}
if (!harnessPath || !fs.existsSync(harnessPath)) {
  console.error(`wbwebharness not found: "${harnessPath}"`);
  process.exit(1);
}
fs.mkdirSync(outDir, { recursive: true });

const LAUNCH_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-quic', '--no-first-run', '--disable-component-update', '--disable-sync'];
const LANDSCAPE = { width: 1920, height: 1080 };
const PORTRAIT = { width: 1080, height: 1920 };
/* A change must be on the page within this time: one poll, one fade. */
const CHANGE_MS = 2500;

/* ---- test data: small PNG images, settings, media script ---- */

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xFFFFFFFF;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}
function pngChunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function solidPng(width, height, [r, g, b]) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill([r, g, b]).flat())]);
  const raw = Buffer.concat(Array(height).fill(row));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
    pngChunk('IHDR', ihdr), pngChunk('IDAT', deflateSync(raw)), pngChunk('IEND', Buffer.alloc(0))]);
}

const MEDIA_SCRIPT = [
  'settings:',
  '  defaultduration: 700',
  'items:',
  '  - item: media',
  '    file: red.png',
  '    caption: Red slide',
  '    duration: 700',
  '  - item: media',
  '    file: blue.png',
  '    caption: Blue slide',
  '    duration: 700',
  ''].join('\n');

const CUSTOM_APPEARANCE = [
  '[Appearance]',
  'BackColor=#102030FF',
  'TextColor=#E0E0E0FF',
  'MediaFillColor=#000000FF',
  'MediaFontTextColor=#FFFFFFFF',
  '[Appearance\\preparing]',
  'FillColor=#303000FF',
  'HeaderTextColor=#FFFF00FF',
  'TileFillColor=#804000FF',
  'TileTextColor=#FFFFFFFF',
  'TileSize=3',
  'TileMode=square',
  '[Appearance\\readyforpickup]',
  'FillColor=#003000FF',
  'HeaderTextColor=#00FF00FF',
  'TileFillColor=#00A000FF',
  'TileTextColor=#000000FF',
  'TileSize=10',
  'TileMode=landscape',
  ''].join('\r\n');

/* ---- the harness: the real web server with a pickup list we drive ---- */

class Board {
  /* files: more files for the media folder, name -> content */
  static async start({ media = false, script = MEDIA_SCRIPT, files = {} } = {}) {
    const b = new Board();
    b.root = fs.mkdtempSync(path.join(os.tmpdir(), 'wbbrowser-'));
    b.data = path.join(b.root, 'Data');
    b.settings = path.join(b.root, 'Settings', 'WurloBoardSrvSvc.ini');
    fs.mkdirSync(path.join(b.data, 'media'), { recursive: true });
    fs.mkdirSync(path.dirname(b.settings), { recursive: true });
    if (media) {
      fs.writeFileSync(path.join(b.data, 'media', 'red.png'), solidPng(64, 36, [200, 30, 30]));
      fs.writeFileSync(path.join(b.data, 'media', 'blue.png'), solidPng(64, 36, [30, 60, 200]));
      fs.writeFileSync(path.join(b.data, 'media', 'media.yaml'), script);
    }
    for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(b.data, 'media', name), content);
    b.proc = spawn(harnessPath, ['--data', b.data, '--settings', b.settings, '--yamlfile'],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    b.lines = [];
    b.waiters = [];
    b.callbacks = [];
    b.exited = new Promise((resolve) => b.proc.on('exit', (code) => { b.exitCode = code; resolve(code); }));
    createInterface({ input: b.proc.stdout }).on('line', (line) => {
      if (line.startsWith('CALLBACK ')) {
        b.callbacks.push(line.slice('CALLBACK '.length));
        return;
      }
      const w = b.waiters.shift();
      if (w) w(line); else b.lines.push(line);
    });
    const ready = await b.nextLine(15000);
    const m = /^READY (\d+)$/.exec(ready);
    assert.ok(m, `harness did not start: "${ready}"`);
    b.url = `http://127.0.0.1:${m[1]}/`;
    return b;
  }

  nextLine(timeoutMs = 5000) {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    return new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error('no answer from the harness')), timeoutMs);
      this.waiters.push((line) => { clearTimeout(t); resolve(line); });
      this.exited.then((code) => reject(new Error(`harness exited with ${code}`)));
    });
  }

  async cmd(line) {
    this.proc.stdin.write(line + '\n');
    const answer = await this.nextLine();
    assert.equal(answer, 'OK', `harness answered "${answer}" to "${line}"`);
  }

  set(state, id) { return this.cmd(`set ${state} ${id}`); }

  /* changes: [state, id] pairs that the page sees in one poll */
  setMany(changes) { return this.cmd(`setmany ${changes.map(([state, id]) => `${state} ${id}`).join(' ')}`); }

  async writeAppearance(text) {
    fs.writeFileSync(this.settings, text);
    await this.cmd('appearance');
  }

  async stop() {
    if (this.exitCode === undefined) {
      this.proc.stdin.write('quit\n');
      const t = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
      await this.exited;
      clearTimeout(t);
    }
    fs.rmSync(this.root, { recursive: true, force: true });
    assert.equal(this.exitCode, 0, 'harness exit code');
  }
}

/* ---- page helpers ---- */

let browser;
const boards = [];

/* A fresh profile for every run: nothing cached from an earlier run. */
before(async () => {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'wbchromium-'));
  boards.cleanup = () => fs.rmSync(userDataDir, { recursive: true, force: true });
  browser = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    args: LAUNCH_ARGS,
    viewport: LANDSCAPE,
  });
});

after(async () => {
  if (browser) await browser.close();
  for (const b of boards) await b.stop().catch(() => {});
  if (boards.cleanup) boards.cleanup();
});

async function startBoard(opts) {
  const b = await Board.start(opts);
  boards.push(b);
  return b;
}

async function stopBoard(b) {
  boards.splice(boards.indexOf(b), 1);
  await b.stop();
}

async function openPage(board, viewport = LANDSCAPE) {
  const page = await browser.newPage();
  await page.setViewportSize(viewport);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
  await page.goto(board.url);
  return page;
}

/* After the cards' and slides' fades, so the picture shows the settled page. */
async function shot(page, name) {
  await page.waitForTimeout(650);
  await page.screenshot({ path: path.join(outDir, `${name}.png`) });
}

/* Texts of the cards that are shown (not fading out) in a container. */
function cardTexts(page, containerId) {
  return page.$$eval(`#${containerId} .card:not(.card-leaving)`, (els) => els.map((e) => e.textContent));
}

async function waitCards(page, containerId, expected, what) {
  const started = Date.now();
  await page.waitForFunction(([id, want]) => {
    const got = Array.from(document.querySelectorAll(`#${id} .card`)).map((e) => e.textContent);
    return JSON.stringify(got) === JSON.stringify(want);
  }, [containerId, expected], { timeout: CHANGE_MS, polling: 50 }).catch(async () => {
    const all = await page.$$eval(`#${containerId} .card`, (els) => els.map((e) => e.textContent));
    assert.fail(`${what}: #${containerId} shows ${JSON.stringify(all)} after ${Date.now() - started} ms, ` +
      `expected ${JSON.stringify(expected)}`);
  });
}

function box(page, selector) {
  return page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    const cs = getComputedStyle(e);
    return { x: r.x, y: r.y, w: r.width, h: r.height, visible: cs.display !== 'none' && r.width > 0 };
  });
}

function near(actual, expected, tolerance, what) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not about ${expected}`);
}

function styleOf(page, selector, props) {
  return page.$eval(selector, (e, ps) => {
    const cs = getComputedStyle(e);
    return Object.fromEntries(ps.map((p) => [p, cs.getPropertyValue(p)]));
  }, props);
}

/* ---- cases ---- */

test('areas and headings exist', { timeout: 60000 }, async () => {
  const board = await startBoard();
  const page = await openPage(board);
  assert.match(await page.title(), /^WurloBoard/);
  assert.equal(await page.getAttribute('html', 'lang'), 'cs');
  assert.equal((await page.textContent('#top h1')).trim(), 'Připraveno k výdeji');
  assert.equal((await page.textContent('#prep h1')).trim(), 'Připravujeme');
  for (const id of ['readyforpickup', 'preparing', 'slide', 'slideVid', 'cap', 'dbglog']) {
    assert.equal(await page.locator(`#${id}`).count(), 1, `#${id}`);
  }
  assert.ok(await page.$('#top #readyforpickup'), 'ready cards inside the ready area');
  assert.ok(await page.$('#prep #preparing'), 'preparing cards inside the preparing area');
  assert.deepEqual(page.errors, []);
  await page.close();
  await stopBoard(board);
});

test('cards appear, move to ready and vanish', { timeout: 60000 }, async () => {
  const board = await startBoard();
  const page = await openPage(board);
  await waitCards(page, 'preparing', [], 'empty list');

  await board.set('preparing', '101');
  await waitCards(page, 'preparing', ['101'], 'new order');
  await board.set('preparing', '102');
  await board.set('preparing', '103');
  await waitCards(page, 'preparing', ['101', '102', '103'], 'list order');
  await shot(page, 'cards-preparing');

  await board.set('readyforpickup', '102');
  const promoted = page.waitForSelector('#readyforpickup .card.card-promoted', { timeout: CHANGE_MS });
  await waitCards(page, 'readyforpickup', ['102'], 'moved to ready');
  await waitCards(page, 'preparing', ['101', '103'], 'left preparing');
  await promoted;
  await shot(page, 'cards-moved');

  await board.set('finished', '102');
  await waitCards(page, 'readyforpickup', [], 'finished order');
  await board.cmd('clear');
  await waitCards(page, 'preparing', [], 'cleared list');

  /* other states are not shown */
  await board.set('', '104');
  await board.set('preparing', '105');
  await waitCards(page, 'preparing', ['105'], 'unknown state hidden');
  assert.deepEqual(await cardTexts(page, 'readyforpickup'), []);
  assert.deepEqual(page.errors, []);
  await page.close();
  await stopBoard(board);
});

test('an identifier is shown as text, never as markup', { timeout: 60000 }, async () => {
  const board = await startBoard();
  const page = await openPage(board);
  await board.set('preparing', '<b>x</b>');
  await board.set('readyforpickup', '<img src=x onerror="window.pwned=1">');
  await waitCards(page, 'preparing', ['<b>x</b>'], 'markup id');
  await waitCards(page, 'readyforpickup', ['<img src=x onerror="window.pwned=1">'], 'markup id');
  assert.equal(await page.locator('#preparing b').count(), 0);
  assert.equal(await page.locator('#readyforpickup img').count(), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  await shot(page, 'markup-id');
  await page.close();
  await stopBoard(board);
});

test('colours and tile sizes come from the settings', { timeout: 60000 }, async () => {
  const board = await startBoard();
  await board.set('preparing', '7');
  await board.set('readyforpickup', '8');

  let page = await openPage(board);
  await waitCards(page, 'preparing', ['7'], 'default appearance');
  await waitCards(page, 'readyforpickup', ['8'], 'default appearance');
  await page.waitForTimeout(500);
  let prep = await styleOf(page, '#preparing .card', ['width', 'height', 'font-size', 'background-color', 'color']);
  assert.deepEqual(prep, { width: '120px', height: '180px', 'font-size': '68px',
    'background-color': 'rgb(178, 135, 4)', color: 'rgb(255, 255, 255)' });
  let ready = await styleOf(page, '#readyforpickup .card', ['width', 'height', 'background-color']);
  assert.deepEqual(ready, { width: '120px', height: '180px', 'background-color': 'rgb(46, 125, 50)' });
  assert.equal((await styleOf(page, 'body', ['background-color']))['background-color'], 'rgb(64, 64, 64)');
  await page.close();

  /* the built-in page is rendered for every request: a new appearance shows on reload */
  await board.writeAppearance(CUSTOM_APPEARANCE);
  page = await openPage(board);
  await waitCards(page, 'preparing', ['7'], 'custom appearance');
  await waitCards(page, 'readyforpickup', ['8'], 'custom appearance');
  await page.waitForTimeout(500);
  prep = await styleOf(page, '#preparing .card', ['width', 'height', 'font-size', 'background-color', 'color']);
  assert.deepEqual(prep, { width: '50px', height: '50px', 'font-size': '28px',
    'background-color': 'rgb(128, 64, 0)', color: 'rgb(255, 255, 255)' });
  ready = await styleOf(page, '#readyforpickup .card', ['width', 'height', 'font-size', 'background-color', 'color']);
  assert.deepEqual(ready, { width: '240px', height: '180px', 'font-size': '90px',
    'background-color': 'rgb(0, 160, 0)', color: 'rgb(0, 0, 0)' });
  assert.deepEqual(await styleOf(page, 'body', ['background-color', 'color']),
    { 'background-color': 'rgb(16, 32, 48)', color: 'rgb(224, 224, 224)' });
  assert.equal((await styleOf(page, '#prep', ['background-color']))['background-color'], 'rgb(48, 48, 0)');
  assert.equal((await styleOf(page, '#top', ['background-color']))['background-color'], 'rgb(0, 48, 0)');
  assert.equal((await styleOf(page, '#prep h1', ['color'])).color, 'rgb(255, 255, 0)');
  assert.equal((await styleOf(page, '#top h1', ['color'])).color, 'rgb(0, 255, 0)');
  await shot(page, 'appearance-custom');
  await page.close();

  /* tiles shrink with the window: 1280 x 720 is two thirds of the design size */
  page = await openPage(board, { width: 1280, height: 720 });
  await waitCards(page, 'readyforpickup', ['8'], 'small window');
  await page.waitForTimeout(500);
  ready = await box(page, '#readyforpickup .card');
  near(ready.w, 160, 1, 'scaled tile width');
  near(ready.h, 120, 1, 'scaled tile height');
  await shot(page, 'appearance-small-window');
  await page.close();
  await stopBoard(board);
});

test('layout without media', { timeout: 60000 }, async () => {
  const board = await startBoard();
  await board.set('preparing', '11');
  await board.set('readyforpickup', '12');

  let page = await openPage(board, LANDSCAPE);
  await waitCards(page, 'readyforpickup', ['12'], 'no media');
  await page.waitForFunction(() => document.body.classList.contains('no-media'));
  assert.equal((await box(page, '#media')).visible, false);
  let top = await box(page, '#top');
  let prep = await box(page, '#prep');
  near(prep.y, top.y, 1, 'areas side by side');
  assert.ok(prep.x < top.x, 'preparing left of ready');
  near(prep.w, top.w, 2, 'equal widths');
  near(top.h, LANDSCAPE.height - 32, 2, 'full height');
  await shot(page, 'layout-nomedia-landscape');
  await page.close();

  page = await openPage(board, PORTRAIT);
  await waitCards(page, 'readyforpickup', ['12'], 'no media portrait');
  await page.waitForFunction(() => document.body.classList.contains('no-media'));
  assert.equal((await box(page, '#media')).visible, false);
  top = await box(page, '#top');
  prep = await box(page, '#prep');
  assert.ok(top.y < prep.y, 'ready above preparing');
  near(top.h, prep.h, 2, 'stack 1:1');
  near(top.x, prep.x, 1, 'same column');
  await shot(page, 'layout-nomedia-portrait');
  await page.close();
  await stopBoard(board);
});

test('layouts with media: media only and normal, landscape and portrait', { timeout: 90000 }, async () => {
  const board = await startBoard({ media: true });

  /* no pickup: the media fill the screen */
  let page = await openPage(board, LANDSCAPE);
  await page.waitForFunction(() => document.body.classList.contains('media-only'), null, { timeout: 5000 });
  assert.equal((await box(page, '#top')).visible, false);
  assert.equal((await box(page, '#prep')).visible, false);
  const media = await box(page, '#media');
  near(media.w, LANDSCAPE.width - 32, 2, 'media width');
  near(media.h, LANDSCAPE.height - 32, 2, 'media height');
  await page.waitForSelector('#slide.show', { timeout: 8000 });
  await shot(page, 'layout-mediaonly-landscape');

  /* an order arrives: back to the normal layout */
  await board.set('preparing', '21');
  await board.set('readyforpickup', '22');
  await page.waitForFunction(() => !document.body.classList.contains('media-only') &&
    !document.body.classList.contains('no-media'), null, { timeout: CHANGE_MS });
  await waitCards(page, 'readyforpickup', ['22'], 'normal layout');
  let top = await box(page, '#top');
  let prep = await box(page, '#prep');
  let med = await box(page, '#media');
  near(top.w, LANDSCAPE.width - 32, 2, 'ready row spans the width');
  assert.ok(top.y < prep.y, 'ready row on top');
  near(prep.y, med.y, 1, 'preparing and media share the bottom row');
  assert.ok(prep.x < med.x, 'preparing left of media');
  near(med.w / prep.w, 2, 0.05, 'bottom row 1:2');
  near(prep.h / top.h, 2, 0.05, 'rows 1:2');
  await page.waitForSelector('#slide.show', { timeout: 8000 });
  await shot(page, 'layout-normal-landscape');
  await page.close();

  page = await openPage(board, PORTRAIT);
  await waitCards(page, 'readyforpickup', ['22'], 'normal portrait');
  await page.waitForFunction(() => !document.body.classList.contains('media-only') &&
    !document.body.classList.contains('no-media'), null, { timeout: 5000 });
  top = await box(page, '#top');
  prep = await box(page, '#prep');
  med = await box(page, '#media');
  assert.ok(top.y < prep.y && prep.y < med.y, 'ready, preparing, media from the top');
  near(top.h / prep.h, 2, 0.05, 'ready 2 : preparing 1');
  near(med.h / prep.h, 3, 0.05, 'media 3 : preparing 1');
  await page.waitForSelector('#slide.show', { timeout: 8000 });
  await shot(page, 'layout-normal-portrait');

  /* the last order leaves: media only again */
  await board.cmd('clear');
  await page.waitForFunction(() => document.body.classList.contains('media-only'), null, { timeout: CHANGE_MS });
  await shot(page, 'layout-mediaonly-portrait');
  assert.deepEqual(page.errors, []);
  await page.close();
  await stopBoard(board);
});

test('the slideshow changes images', { timeout: 60000 }, async () => {
  const board = await startBoard({ media: true });
  const page = await openPage(board);
  const shown = [];
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline && shown.length < 3) {
    const now = await page.evaluate(() => {
      const img = document.getElementById('slide');
      if (!img.classList.contains('show') || !img.complete || img.naturalWidth === 0) return null;
      return { src: new URL(img.src).pathname, cap: document.getElementById('cap').textContent };
    });
    if (now && (!shown.length || shown[shown.length - 1].src !== now.src)) {
      shown.push(now);
      await shot(page, `slideshow-${shown.length}`);
    }
    await page.waitForTimeout(100);
  }
  assert.deepEqual(shown, [
    { src: '/media/red.png', cap: 'Red slide' },
    { src: '/media/blue.png', cap: 'Blue slide' },
    { src: '/media/red.png', cap: 'Red slide' },
  ]);
  assert.deepEqual(page.errors, []);
  await page.close();
  await stopBoard(board);
});

test('playlist commands and callbacks reach the page and the server', { timeout: 60000 }, async () => {
  const script = [
    'items:',
    '  - item: command',
    '    readytilecolor: "#FF00FFFF"',
    '    preptiletextcolor: "#00FFFFFF"',
    '    duration: 100',
    '  - item: callback',
    '    mediaid: m1',
    '    mediacmd: pickup;0;7;;',
    '    duration: 100',
    '  - item: media',
    '    file: red.png',
    '    duration: 3000',
    ''].join('\n');
  const board = await startBoard({ media: true, script });
  await board.set('preparing', '31');
  await board.set('readyforpickup', '32');
  const page = await openPage(board);
  await waitCards(page, 'readyforpickup', ['32'], 'command playlist');
  await page.waitForFunction(() => getComputedStyle(document.querySelector('#readyforpickup .card'))
    .backgroundColor === 'rgb(255, 0, 255)', null, { timeout: 5000 });
  assert.equal((await styleOf(page, '#preparing .card', ['color'])).color, 'rgb(0, 255, 255)');
  const deadline = Date.now() + 5000;
  while (!board.callbacks.length && Date.now() < deadline) await page.waitForTimeout(100);
  assert.deepEqual(board.callbacks.slice(0, 1), ['m1|pickup;0;7;;']);
  await page.waitForSelector('#slide.show', { timeout: 8000 });
  await shot(page, 'playlist-commands');
  assert.deepEqual(page.errors, []);
  await page.close();
  await stopBoard(board);

  /* a command can force the media-only layout while orders are shown */
  const forced = await startBoard({ media: true, script: [
    'items:',
    '  - item: command',
    '    layoutmode: mediaonly',
    '  - item: media',
    '    file: blue.png',
    '    duration: 3000',
    ''].join('\n') });
  await forced.set('readyforpickup', '33');
  const page2 = await openPage(forced);
  await page2.waitForFunction(() => document.body.classList.contains('media-only'), null, { timeout: 5000 });
  assert.equal(await page2.locator('#readyforpickup .card').count(), 1, 'the order is still listed');
  assert.equal((await box(page2, '#top')).visible, false);
  await page2.close();
  await stopBoard(forced);
});

/* ---- crowded areas, the first orders after media only, pictures that cannot load ---- */

const CONFIGURED = { width: 120, height: 180 };
/* the smallest card the page shows: 0.45 of the configured size */
const SMALLEST = 0.45;

/* Every transition and animation of the cards has ended. */
function cardsAtRest(page) {
  return page.waitForFunction(() => document.getAnimations()
    .every((a) => !(a.effect && a.effect.target && a.effect.target.closest('.cards'))),
  null, { timeout: 5000, polling: 50 });
}

/* Each card of a container measured: whether it lies wholly inside its area and
   whether its number lies wholly inside the card. */
function measureCards(page, containerId) {
  return page.$eval(`#${containerId}`, (box) => {
    const a = box.closest('.area').getBoundingClientRect();
    const within = (r, o) => r.left >= o.left - 0.5 && r.right <= o.right + 0.5 &&
      r.top >= o.top - 0.5 && r.bottom <= o.bottom + 0.5;
    return Array.from(box.querySelectorAll('.card:not(.card-leaving)')).map((card) => {
      const r = card.getBoundingClientRect();
      const t = card.firstChild.getBoundingClientRect();
      return { id: card.textContent, w: r.width, h: r.height, inArea: within(r, a),
        readable: card.scrollWidth <= card.clientWidth && within(t, r),
        text: `${t.width.toFixed(1)} of ${card.clientWidth} px` };
    });
  });
}

function assertReadable(cards, what) {
  const cut = cards.filter((c) => !c.readable).map((c) => `${c.id} (${c.text})`);
  assert.deepEqual(cut, [], `${what}: numbers cut`);
}

function assertInArea(cards, what) {
  const out = cards.filter((c) => !c.inArea).map((c) => c.id);
  assert.deepEqual(out, [], `${what}: ${out.length} of ${cards.length} cards not wholly in the area`);
}

/* A new window size, once the page has handled its resize event. */
async function resize(page, viewport) {
  await page.setViewportSize(viewport);
  await page.waitForFunction((w) => window.innerWidth === w, viewport.width, { timeout: 5000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

/* Some card would leave the room of the cards (inside the area's padding) if
   the cards were 3 % larger. */
function tightlyFitted(page, containerId) {
  return page.$eval(`#${containerId}`, (box) => {
    const bottom = box.getBoundingClientRect().bottom - parseFloat(getComputedStyle(box).paddingBottom);
    const els = Array.from(box.querySelectorAll('.card'));
    const sizes = els.map((e) => e.getBoundingClientRect());
    els.forEach((e, i) => {
      e.style.width = `${sizes[i].width * 1.03}px`;
      e.style.height = `${sizes[i].height * 1.03}px`;
    });
    const out = els.some((e) => e.getBoundingClientRect().bottom > bottom + 0.5);
    els.forEach((e) => { e.style.width = ''; e.style.height = ''; });
    return out;
  });
}

test('the first orders after media only fit their cards', { timeout: 90000 }, async () => {
  for (const viewport of [LANDSCAPE, { width: 1024, height: 768 }]) {
    const size = `${viewport.width}x${viewport.height}`;
    const board = await startBoard({ media: true });
    const page = await openPage(board, viewport);
    await page.waitForFunction(() => document.body.classList.contains('media-only'), null, { timeout: 5000 });
    await page.waitForSelector('#slide.show', { timeout: 8000 });
    await board.set('readyforpickup', '20815');
    await board.set('preparing', '20816');
    await waitCards(page, 'readyforpickup', ['20815'], `first order, ${size}`);
    await waitCards(page, 'preparing', ['20816'], `first order, ${size}`);
    await page.waitForFunction(() => !document.body.classList.contains('media-only'), null, { timeout: CHANGE_MS });
    await cardsAtRest(page);
    for (const id of ['readyforpickup', 'preparing']) {
      const cards = await measureCards(page, id);
      assertReadable(cards, `${id}, ${size}`);
      assertInArea(cards, `${id}, ${size}`);
    }
    await shot(page, `first-orders-after-media-only-${size}`);

    /* media only again and back: the cards are fitted on every switch */
    await board.cmd('clear');
    await page.waitForFunction(() => document.body.classList.contains('media-only'), null, { timeout: CHANGE_MS });
    await board.set('readyforpickup', '30917');
    await waitCards(page, 'readyforpickup', ['30917'], `order after media only again, ${size}`);
    await page.waitForFunction(() => !document.body.classList.contains('media-only'), null, { timeout: CHANGE_MS });
    await cardsAtRest(page);
    assertReadable(await measureCards(page, 'readyforpickup'), `second switch, ${size}`);
    assert.deepEqual(page.errors, []);
    await page.close();
    await stopBoard(board);
  }
});

/* ready and preparing orders; fits: whether every card can lie wholly in its area */
const CROWDED = [
  { name: 'media-20-20', media: true, ready: 20, prep: 20, fits: true },
  { name: 'nomedia-40-40', media: false, ready: 40, prep: 40, fits: true },
  { name: 'media-80-3', media: true, ready: 80, prep: 3, fits: false },
];

for (const row of CROWDED) {
  test(`crowded areas shrink their cards to fit: ${row.name}`, { timeout: 120000 }, async () => {
    const board = await startBoard({ media: row.media });
    const ids = { readyforpickup: [], preparing: [] };
    for (let i = 0; i < row.ready; i++) ids.readyforpickup.push(String(20001 + i));
    for (let i = 0; i < row.prep; i++) ids.preparing.push(String(30001 + i));
    for (const [state, list] of Object.entries(ids)) for (const id of list) await board.set(state, id);
    const page = await openPage(board, LANDSCAPE);
    await waitCards(page, 'readyforpickup', ids.readyforpickup, row.name);
    await waitCards(page, 'preparing', ids.preparing, row.name);
    await page.waitForFunction((m) => document.body.classList.contains('no-media') === !m, row.media,
      { timeout: 5000 });
    await cardsAtRest(page);

    for (const [id, count] of [['readyforpickup', row.ready], ['preparing', row.prep]]) {
      const what = `${row.name}, ${id}`;
      const cards = await measureCards(page, id);
      assert.equal(cards.length, count, what);
      assertReadable(cards, what);
      const w = cards[0].w;
      assert.ok(cards.every((c) => Math.abs(c.w - w) < 0.5 && Math.abs(c.h / c.w - 1.5) < 0.02),
        `${what}: the cards shrink together`);
      assert.ok(w >= CONFIGURED.width * SMALLEST - 0.5 && w <= CONFIGURED.width + 0.5, `${what}: width ${w}`);
      if (w > CONFIGURED.width - 0.5) {
        /* fitting at the configured size: nothing changes */
        assertInArea(cards, what);
      } else if (row.fits) {
        assertInArea(cards, what);
        assert.ok(await tightlyFitted(page, id), `${what}: cards of ${w} px are smaller than needed`);
      } else {
        near(w, CONFIGURED.width * SMALLEST, 0.5, `${what}: the smallest size`);
      }
    }
    await shot(page, `crowded-${row.name}-1920x1080`);

    /* smaller windows: the cards fit or have the smallest size; every number reads whole */
    for (const viewport of [{ width: 1280, height: 720 }, { width: 1024, height: 768 }]) {
      const size = `${viewport.width}x${viewport.height}`;
      await resize(page, viewport);
      const scale = Math.max(0.45, Math.min(1, viewport.width / 1920, viewport.height / 1080));
      for (const id of ['readyforpickup', 'preparing']) {
        const what = `${row.name}, ${id}, ${size}`;
        const cards = await measureCards(page, id);
        assertReadable(cards, what);
        const w = cards[0].w;
        assert.ok(w >= CONFIGURED.width * SMALLEST - 0.5 && w <= CONFIGURED.width * scale + 0.5, `${what}: width ${w}`);
        if (w > CONFIGURED.width * SMALLEST + 0.5) assertInArea(cards, what);
      }
      await shot(page, `crowded-${row.name}-${size}`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
    await stopBoard(board);
  });
}

/* The image slides the page shows and the debug lines it writes, as they happen. */
async function watchSlides(page) {
  await page.evaluate(() => {
    const img = document.getElementById('slide');
    window.wbSeen = { shown: [], broken: [], dbg: [] };
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) {
        const lines = n.textContent.split('\n');
        window.wbSeen.dbg.push({ t: performance.now(), line: lines[lines.length - 1] });
      }
    }).observe(document.getElementById('dbglog'), { childList: true });
    setInterval(() => {
      if (!img.classList.contains('show') || !img.complete) return;
      const src = new URL(img.src).pathname;
      if (img.naturalWidth === 0) {
        if (!window.wbSeen.broken.includes(src)) window.wbSeen.broken.push(src);
      } else if (window.wbSeen.shown[window.wbSeen.shown.length - 1] !== src) {
        window.wbSeen.shown.push(src);
      }
    }, 20);
  });
}

function seen(page) { return page.evaluate(() => window.wbSeen); }

const NO_PICTURE = 'this is a text file, not a picture\n';

test('a picture that cannot load is skipped at once and named', { timeout: 60000 }, async () => {
  const script = [
    'items:',
    '  - item: media',
    '    file: red.png',
    '    duration: 700',
    '  - item: media',
    '    file: nopic.png',
    '    duration: 6000',
    '  - item: media',
    '    file: missing.png',
    '    duration: 6000',
    '  - item: media',
    '    file: blue.png',
    '    duration: 700',
    ''].join('\n');
  const board = await startBoard({ media: true, script, files: { 'nopic.png': NO_PICTURE } });
  const page = await openPage(board);
  await watchSlides(page);
  const started = Date.now();
  /* red, then the two that fail, then blue: with the failures skipped at once,
     blue comes well before either failing slide's 6 s would have passed */
  await page.waitForFunction(() => window.wbSeen.shown.includes('/media/blue.png'), null,
    { timeout: 15000, polling: 50 }).catch(async () => {
    assert.fail(`blue.png not shown after ${Date.now() - started} ms: ${JSON.stringify(await seen(page))}`);
  });
  await shot(page, 'picture-cannot-load-skipped');
  const s = await seen(page);
  assert.deepEqual(s.broken, [], 'a picture that cannot load is never shown');
  assert.deepEqual(s.shown.slice(0, 2), ['/media/red.png', '/media/blue.png']);
  const lines = s.dbg.map((d) => d.line);
  for (const name of ['/media/nopic.png', '/media/missing.png']) {
    assert.ok(lines.some((l) => l.includes(name)), `no debug line names ${name}: ${JSON.stringify(lines)}`);
  }
  assert.deepEqual(page.errors.filter((e) => !/Failed to load resource/.test(e)), []);
  await page.close();
  await stopBoard(board);
});

test('a playlist whose every picture fails does not spin', { timeout: 60000 }, async () => {
  const script = [
    'items:',
    '  - item: media',
    '    file: nopic.png',
    '    duration: 1500',
    '  - item: media',
    '    file: missing.png',
    '    duration: 1500',
    ''].join('\n');
  const board = await startBoard({ media: true, script, files: { 'nopic.png': NO_PICTURE } });
  const page = await openPage(board);
  await watchSlides(page);
  await page.waitForFunction(() => window.wbSeen.dbg.filter((d) => /nopic\.png|missing\.png/.test(d.line)).length >= 4,
    null, { timeout: 30000, polling: 100 }).catch(async () => {
    assert.fail(`not every failure is named: ${JSON.stringify((await seen(page)).dbg)}`);
  });
  const s = await seen(page);
  const times = s.dbg.filter((d) => /nopic\.png|missing\.png/.test(d.line)).map((d) => d.t);
  assert.match(s.dbg.find((d) => /nopic/.test(d.line)).line, /\/media\/nopic\.png/);
  assert.match(s.dbg.find((d) => /missing/.test(d.line)).line, /\/media\/missing\.png/);
  /* a picture is loaded after its 2 s fade; once a whole pass has failed,
     each failure waits its slide time (1.5 s) as well */
  const gaps = times.slice(1).map((t, i) => Math.round(t - times[i]));
  assert.ok(gaps[0] >= 1900, `first pass: ${JSON.stringify(gaps)}`);
  assert.ok(gaps.slice(1).every((g) => g >= 3400), `after a failed pass: ${JSON.stringify(gaps)}`);
  assert.deepEqual(s.broken, [], 'a picture that cannot load is never shown');
  await shot(page, 'picture-every-one-fails');
  await page.close();
  await stopBoard(board);
});

/* ---- orders that leave as others arrive ---- */

/* From now on, in every frame: the sizes of the cards of each area (a new
   entry whenever they differ from the frame before) and the cards whose box
   lay outside their area. Boxes as laid out: the fades scale a card about its
   centre. */
function watchCardFrames(page) {
  return page.evaluate(() => {
    const w = { sizes: { readyforpickup: [], preparing: [] }, out: [], on: true };
    window.wbFrames = w;
    const frame = () => {
      if (!w.on) return;
      for (const id of Object.keys(w.sizes)) {
        const container = document.getElementById(id);
        const a = container.closest('.area').getBoundingClientRect();
        const sizes = new Set();
        for (const card of container.children) {
          const cs = getComputedStyle(card);
          const cw = parseFloat(cs.width);
          const ch = parseFloat(cs.height);
          sizes.add(`${cw.toFixed(1)}x${ch.toFixed(1)}`);
          const r = card.getBoundingClientRect();
          const x = (r.left + r.right - cw) / 2;
          const y = (r.top + r.bottom - ch) / 2;
          const inside = x >= a.left - 0.5 && x + cw <= a.right + 0.5 && y >= a.top - 0.5 && y + ch <= a.bottom + 0.5;
          if (!inside && !w.out.includes(card.textContent)) w.out.push(card.textContent);
        }
        const now = Array.from(sizes).sort().join(' ');
        const seen = w.sizes[id];
        if (seen[seen.length - 1] !== now) seen.push(now);
      }
      requestAnimationFrame(frame);
    };
    frame();
  });
}

/* What watchCardFrames saw, up to a frame drawn after this call. */
async function cardFrames(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return page.evaluate(() => { window.wbFrames.on = false; return window.wbFrames; });
}

/* Both areas hold n orders (9 to 16); in one poll the oldest ready order is
   fetched, the oldest preparing one goes ready and a new one arrives: every
   area keeps its count, so no card may change its size (at 1920x1080 with
   media the preparing area holds 12 at the configured size and the ready area
   13; at 1024x768 16 and 13). */
for (const viewport of [LANDSCAPE, { width: 1024, height: 768 }]) {
  const size = `${viewport.width}x${viewport.height}`;
  test(`an order that leaves as another arrives changes no card's size: ${size}`, { timeout: 120000 }, async () => {
    const board = await startBoard({ media: true });
    const list = []; /* the pickup list in its order: [id, state] */
    let serial = 50000;
    const change = async (changes) => {
      await board.setMany(changes);
      for (const [state, id] of changes) {
        const i = list.findIndex(([x]) => x === id);
        if (state === 'finished') list.splice(i, 1);
        else if (i >= 0) list[i][1] = state;
        else list.push([id, state]);
      }
    };
    const ids = (state) => list.filter(([, s]) => s === state).map(([id]) => id);
    const order = (state) => [state, String(++serial)];
    const first = [];
    for (let i = 0; i < 9; i++) first.push(order('readyforpickup'), order('preparing'));
    await change(first);
    const page = await openPage(board, viewport);
    /* the page shows the list: the cards that left are gone (the cards are
       fitted as they come, their fades and flashes change no size) */
    const shown = async (what) => {
      await waitCards(page, 'readyforpickup', ids('readyforpickup'), what);
      await waitCards(page, 'preparing', ids('preparing'), what);
    };
    await page.waitForFunction(() => !document.body.classList.contains('media-only') &&
      !document.body.classList.contains('no-media'), null, { timeout: 5000 });
    await shown('9 orders in each area');

    for (let n = 9; n <= 16; n++) {
      if (n > 9) {
        await change([order('readyforpickup'), order('preparing')]);
        await shown(`${n} orders in each area`);
      }
      const what = `${n} orders in each area, ${size}`;
      await watchCardFrames(page);
      await change([['finished', ids('readyforpickup')[0]], ['readyforpickup', ids('preparing')[0]], order('preparing')]);
      await shown(what);
      const frames = await cardFrames(page);
      for (const id of ['readyforpickup', 'preparing']) {
        assert.equal(frames.sizes[id].length, 1, `${what}: the ${id} cards change their size: ` +
          `${frames.sizes[id].join(' -> ')}`);
      }
      assert.deepEqual(frames.out, [], `${what}: cards outside their area during the change`);
      if (n === 12 || n === 16) {
        await cardsAtRest(page);
        await shot(page, `leave-and-arrive-${n}-${size}`);
      }
    }
    assert.deepEqual(page.errors, []);
    await page.close();
    await stopBoard(board);
  });
}

/* ---- pictures that cannot load between commands ---- */

/* Runs the page's own clock for ms of its time, in steps; before each step every
   picture that the page has started to load has been answered, so the page
   meets each answer within a step of its time, much as in real time. */
async function runPageTime(page, ms) {
  const STEP_MS = 100;
  const pending = () => page.evaluate(() => window.wbLoads.started - window.wbLoads.answered);
  const start = await page.evaluate(() => Date.now());
  for (let t = 0; t < ms; t += STEP_MS) {
    await page.clock.runFor(STEP_MS);
    await pageCondition(page, async () => !(await pending()), 'a picture the page loads is answered');
  }
  assert.ok(await page.evaluate(() => Date.now()) - start >= ms);
}

/* Waits for a condition while the page's clock stands still (playwright's own
   waits may run on that clock). */
async function pageCondition(page, condition, what) {
  const waitUntil = Date.now() + 5000;
  while (!(await condition())) {
    assert.ok(Date.now() < waitUntil, `not so after 5 s: ${what}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

/* Every picture the page starts to load (the slide's source set), with the page's
   time and whether it loaded. */
function recordLoads() {
  const w = { loads: [], started: 0, answered: 0 };
  window.wbLoads = w;
  document.addEventListener('DOMContentLoaded', () => {
    const img = document.getElementById('slide');
    new MutationObserver((records) => {
      for (const r of records) {
        w.started++;
        w.loads.push({ t: Date.now(), src: img.getAttribute('src') });
      }
    }).observe(img, { attributes: true, attributeFilter: ['src'] });
    for (const ev of ['load', 'error']) {
      img.addEventListener(ev, () => {
        w.answered++;
        w.loads[w.loads.length - 1].ok = ev === 'load';
      });
    }
  });
}

const FAILING_BETWEEN_COMMANDS = [
  { name: 'commands between pictures that cannot load',
    items: [['command', 'layoutmode: mediaonly'], ['missing1.png'], ['command', 'layoutmode: default'], ['missing2.png']],
    /* about a request a slide: once a whole pass has failed, each failure waits its slide time */
    pageMs: 40000, maxRequests: 10, failuresWait: true },
  { name: 'a picture that loads between them',
    items: [['command', 'layoutmode: mediaonly'], ['missing1.png'], ['command', 'layoutmode: default'], ['red.png'],
      ['callback', 'mediaid: m1'], ['missing2.png']],
    /* the picture that loads ends every failing pass: each failure is skipped at once */
    pageMs: 25000, failuresWait: false },
];

for (const row of FAILING_BETWEEN_COMMANDS) {
  test(`pictures that cannot load: ${row.name}`, { timeout: 90000 }, async () => {
    const SLIDE_MS = 5000;
    const script = ['items:'];
    for (const [what, key] of row.items) {
      if (what === 'command' || what === 'callback') script.push(`  - item: ${what}`, `    ${key}`);
      else script.push('  - item: media', `    file: ${what}`, `    duration: ${SLIDE_MS}`);
    }
    const board = await startBoard({ media: true, script: script.join('\n') + '\n' });
    await board.set('preparing', '41');
    /* the page's clock is the test's: a browser of its own, so no other case shares it */
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'wbchromium-'));
    const own = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath, headless: true, args: LAUNCH_ARGS, viewport: LANDSCAPE });
    try {
      const page = await own.newPage();
      const requests = [];
      page.on('request', (r) => {
        const p = new URL(r.url()).pathname;
        if (p.startsWith('/media/')) requests.push(p);
      });
      /* stopped from the start, a minute ahead of the install: no time passes
         for the page but what the test runs */
      const installed = Date.now();
      await page.clock.install({ time: installed });
      await page.clock.pauseAt(installed + 60000);
      await page.addInitScript(recordLoads);
      await page.goto(board.url);
      await pageCondition(page, async () => /playlist/.test(await page.title()), 'the playlist is loaded');
      await runPageTime(page, row.pageMs);
      const loads = await page.evaluate(() => window.wbLoads.loads);
      const failing = requests.filter((p) => /missing/.test(p));
      const story = loads.map((l) => `${l.src} ${l.ok ? 'loaded' : 'failed'}`).join(', ');
      if (row.maxRequests !== undefined) {
        assert.ok(requests.length <= row.maxRequests,
          `${requests.length} requests for media files in ${row.pageMs / 1000} s: ${requests.join(' ')}`);
      }
      /* what follows each failure: the next picture at once (its 2 s fade), or after the slide time */
      const gaps = loads.slice(1).map((l, i) => [loads[i], l.t - loads[i].t]).filter(([l]) => l.ok === false);
      const waited = gaps.map(([, gap]) => gap >= SLIDE_MS);
      assert.ok(failing.length >= 3, `too few failures to judge: ${story}`);
      if (row.failuresWait) {
        /* the first pass: the first failure is skipped at once, then the whole pass has failed */
        assert.deepEqual(waited, [false, ...Array(waited.length - 1).fill(true)], `${story}; gaps ${gaps.map(([, g]) => g)}`);
      } else {
        assert.ok(waited.every((w) => !w), `${story}; gaps ${gaps.map(([, g]) => g)}`);
      }
      assert.ok(loads.every((l) => l.ok === !/missing/.test(l.src)), story);
      await page.screenshot({ path: path.join(outDir, `cannot-load-${row.name.replace(/ /g, '-')}.png`) });
    } finally {
      await own.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
    await stopBoard(board);
  });
}
