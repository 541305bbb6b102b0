// Browser tests of the web build in Debian's headless Chromium, driven over the DevTools protocol by
// playwright-core: the title, a phone's touch taps from the title into level 1, the level 1 replay
// winning with the progress kept over a reload, level 1 won by touch, the replays of levels 1 to 3
// against the native headless run, and no error on the console.
//
// Usage: node tests/web/web_test.mjs [--site DIR] [--native BINARY] [--server BINARY]
// Chromium is found on PATH, or named by HAULERBAY_CHROMIUM.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const arg = (name, dflt) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const site = path.resolve(arg('--site', path.join(root, 'build-web', 'site')));
const native = path.resolve(arg('--native', path.join(root, 'build', 'haulerbay')));
const server = path.resolve(arg('--server', path.join(root, 'build', 'haulerbay-promo-server')));
const outDir = path.join(root, 'build-web', 'test-output');
mkdirSync(outDir, { recursive: true });

const STAGE_W = 700, STAGE_H = 525;
const PHONE = { width: 390, height: 844 };

let failures = 0;
const results = [];
function check(ok, what) {
  results.push(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
}

function findChromium() {
  if (process.env.HAULERBAY_CHROMIUM) return process.env.HAULERBAY_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (existsSync(p)) return p;
    }
  }
  throw new Error('no chromium on PATH (install Debian\'s chromium, or set HAULERBAY_CHROMIUM)');
}

// The page's own server with its promotion feed, as ./run.sh --web starts it, on a free port.
function startServer() {
  return new Promise((resolve, reject) => {
    const proc = spawn(server, ['--port', '0', '--site', site], { stdio: ['ignore', 'pipe', 'inherit'] });
    let text = '';
    proc.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/^listening on (http:\/\/127\.0\.0\.1:\d+)/m);
      if (m && !proc.url) {
        proc.url = m[1] + '/';
        resolve({ proc, url: proc.url });
      }
    });
    proc.on('exit', (code) => reject(new Error(`the page server ended (${code})`)));
  });
}

// The console of every page: errors fail the run; dump lines are collected by the tests.
const consoleErrors = [];
function watch(page, label) {
  const logs = [];
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(`${label}: ${m.text()}`);
    else if (m.type() === 'log') logs.push(m.text());
  });
  page.on('pageerror', (e) => consoleErrors.push(`${label}: uncaught ${e.message}`));
  return logs;
}

const dump = (page) => page.evaluate(() => {
  const t = window.Module && Module.hbgReady ? Module.UTF8ToString(Module._hbgDump()) : '';
  return t ? JSON.parse(t) : null;
});

async function waitFor(page, what, test, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const d = await dump(page);
    if (d && test(d)) return d;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}; last state: ${JSON.stringify(d && d.screens)}`);
    await page.waitForTimeout(150);
  }
}

const onScreen = (name) => (d) => d.screens.includes(name);

// The finger goes where the game shows the object: its stage box mapped show-all onto the page.
async function tapObject(page, name) {
  const box = await page.evaluate((n) => Module.UTF8ToString(Module.ccall('hbgObjectBox', 'number', ['string'], [n])), name);
  if (!box) throw new Error(`nothing named "${name}" takes a tap on the screen`);
  const [x, y, w, h] = box.split(' ').map(Number);
  const p = stageToPage(page.viewportSize(), x + w / 2, y + h / 2);
  await page.touchscreen.tap(p.x, p.y);
}

// Show-all onto the page; a portrait page shows the landscape game turned a quarter clockwise.
function stageToPage(vp, x, y) {
  const turned = vp.height > vp.width;
  const lw = turned ? vp.height : vp.width, lh = turned ? vp.width : vp.height;
  const scale = Math.min(lw / STAGE_W, lh / STAGE_H);
  const u = (lw - STAGE_W * scale) / 2 + x * scale, v = (lh - STAGE_H * scale) / 2 + y * scale;
  return turned ? { x: vp.width - v, y: u } : { x: u, y: v };
}

const hasTapTarget = (page, name) =>
  page.evaluate((n) => Module.UTF8ToString(Module.ccall('hbgObjectBox', 'number', ['string'], [n])) !== '', name);

// Runs a script of the headless language in the page, as fast as the page goes; returns its dumps.
async function runScript(page, logs, text, timeoutMs) {
  const start = logs.length;
  const rc = await page.evaluate((t) => Module.ccall('hbgRunScript', 'number', ['string', 'number'], [t, 1]), text);
  if (rc !== 0) throw new Error('the page refused the script');
  const until = Date.now() + timeoutMs;
  for (;;) {
    const state = await page.evaluate(() => Module._hbgScriptDone());
    if (state === 1) break;
    if (state === 2) throw new Error('the script stopped at a bad line');
    if (Date.now() > until) throw new Error('the script did not end in time');
    await page.waitForTimeout(200);
  }
  return logs.slice(start).filter((l) => l.startsWith('{"frame"')).map((l) => JSON.parse(l));
}

// Plays a touch script's fingers as real touches on the page, on exactly the frames it names: the
// page's own frames stop, and each "frames N" steps the game N frames after the touches before it.
async function playTouches(page, cdp, lines) {
  const vp = page.viewportSize();
  // The browser hands some touches to the page only at its next animation frame: each step waits
  // until the page has seen every touch sent before it.
  let sent = await page.evaluate(() => Module.hbgTouches || 0);
  for (const line of lines) {
    const w = line.trim().split(/\s+/);
    if (w[0] === 'touch') {
      sent++;
      const id = Number(w[2]);
      const p = stageToPage(vp, Number(w[3]), Number(w[4]));
      // Each event names the one finger that changed; the others stay where they are.
      const type = w[1] === 'begin' ? 'touchStart' : w[1] === 'move' ? 'touchMove' : 'touchEnd';
      await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: [{ x: p.x, y: p.y, id }] });
    } else if (w[0] === 'frames') {
      await page.waitForFunction((n) => (Module.hbgTouches || 0) >= n, sent, { timeout: 5000, polling: 'raf' });
      await page.evaluate((n) => Module._hbgStep(n), Number(w[1]));
    }
  }
}

// The replay with a dump after every run of frames, so the two runs are compared all the way.
function withDumps(script) {
  return script.split('\n').flatMap((l) => (/^frames\s/.test(l.trim()) ? [l, 'dump'] : [l])).join('\n') + '\n';
}

function nativeDumps(script, screen = `${PHONE.height}x${PHONE.width}`, extra = []) {
  const file = path.join(outDir, 'native.script');
  const data = path.join(outDir, 'native-data');
  rmSync(data, { recursive: true, force: true });
  writeFileSync(file, script);
  const r = spawnSync(native, ['--headless', '--script', file, '--screen', screen, '--data-dir', data, ...extra],
    { encoding: 'utf8', maxBuffer: 256 << 20, env: { ...process.env, SDL_AUDIODRIVER: 'dummy' } });
  if (r.status !== 0) throw new Error(`the native run failed: ${r.stderr}`);
  return r.stdout.split('\n').filter((l) => l.startsWith('{"frame"')).map((l) => JSON.parse(l));
}

function readPng(file) { return PNG.sync.read(readFileSync(file)); }

// A landscape picture turned a quarter clockwise, as a portrait page shows it.
function turnClockwise(src) {
  const out = new PNG({ width: src.height, height: src.width });
  for (let y = 0; y < out.height; y++)
    for (let x = 0; x < out.width; x++) {
      const from = ((src.height - 1 - x) * src.width + y) * 4, to = (y * out.width + x) * 4;
      for (let c = 0; c < 4; c++) out.data[to + c] = src.data[from + c];
    }
  return out;
}

// Mean absolute difference per channel (0..255) between two pictures of one size.
function pictureDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return 255;
  let sum = 0;
  for (let i = 0; i < a.data.length; i += 4)
    for (let c = 0; c < 3; c++) sum += Math.abs(a.data[i + c] - b.data[i + c]);
  return sum / (a.width * a.height * 3);
}

async function newPhonePage(browser, label) {
  const context = await browser.newContext({ viewport: PHONE, hasTouch: true, isMobile: true, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const logs = watch(page, label);
  return { context, page, logs };
}

async function main() {
  if (!existsSync(path.join(site, 'index.html'))) throw new Error(`no page in ${site} (build it with tools/web.sh)`);
  const pageServer = await startServer();
  const args = ['--headless=new', '--enable-unsafe-swiftshader', '--use-gl=swiftshader', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic',
    // As on a phone: no sound before the player touches the page (headless Chromium allows it).
    '--autoplay-policy=user-gesture-required'];
  // Chromium refuses to start as root with its sandbox on; users are never root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // Playwright would let every page play sound at once; the phone's rule is kept instead.
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true, args,
    ignoreDefaultArgs: ['--autoplay-policy=no-user-gesture-required'] });
  try {
    // 1. The title, on a phone, as the native game draws it at the same size.
    {
      const { context, page } = await newPhonePage(browser, 'title');
      await page.goto(pageServer.url);
      const d = await waitFor(page, 'the title', onScreen('TitleScreen'), 90000);
      // The feed comes from the server of the page, through the browser's fetch.
      const online = await waitFor(page, 'the promotion feed', (s) => s.isOnline === true, 20000).then(() => true, () => false);
      check(online, 'the promotion feed is fetched from the page\'s server (the game is online)');
      // The title's entrance has settled after two seconds of frames.
      await waitFor(page, 'the settled title', (s) => s.frame >= d.frame + 60, 30000);
      const shot = path.join(outDir, 'title-web.png');
      await page.screenshot({ path: shot });
      // The native game lays the title out on the landscape screen that the phone shows sideways.
      const ref = path.join(outDir, 'title-native.png');
      // It has the same feed, from the same server, so the promotion tab shows on both.
      nativeDumps(`frames ${d.frame + 60}\nwait-net\nframes 2\nscreenshot ${ref}\n`, `${PHONE.height}x${PHONE.width}`,
        ['--feed-base', pageServer.url]);
      const diff = pictureDifference(readPng(shot), turnClockwise(readPng(ref)));
      check(diff < 6, `the title reached on the page looks as the native title (mean difference ${diff.toFixed(2)} of 255)`);
      await context.close();
    }

    // 2. Touch taps from the title into level 1; the replay's keys win it; a reload keeps level 2 open.
    {
      const { context, page, logs } = await newPhonePage(browser, 'touch');
      await page.goto(pageServer.url);
      await waitFor(page, 'the title', onScreen('TitleScreen'), 90000);
      await tapObject(page, 'playTitle');
      await waitFor(page, 'the instructions', (s) => !s.screens.includes('TitleScreen'), 10000);
      // (Headless Chromium lets a page sound before any gesture, so only the start is shown here.)
      const sound = await page.evaluate(async () => {
        for (let i = 0; i < 20 && Module.SDL2?.audioContext?.state !== 'running'; i++)
          await new Promise((r) => setTimeout(r, 50));
        return { state: Module.SDL2?.audioContext?.state, gesture: Module.hbgSoundGesture };
      });
      const playing = (await dump(page)).sounds.map((c) => c.symbol);
      check(sound.state === 'running' && ['pointerdown', 'touchend', 'mousedown'].includes(sound.gesture) && playing.includes('Music'),
        `the first tap starts the sound (audio ${sound.state}, started by ${sound.gesture}, playing ${playing.join(', ')})`);
      await tapObject(page, 'playInstr');
      await page.waitForFunction(() => Module.UTF8ToString(Module.ccall('hbgObjectBox', 'number', ['string'], ['select'])) !== '', null, { timeout: 10000 });
      await tapObject(page, 'select');
      await page.waitForFunction(() => Module.UTF8ToString(Module.ccall('hbgObjectBox', 'number', ['string'], ['level1'])) !== '', null, { timeout: 10000 });
      check(!(await hasTapTarget(page, 'level2')), 'a new player\'s level select has level 2 locked');
      await tapObject(page, 'level1');
      const inLevel = await waitFor(page, 'level 1', (s) => s.level !== null, 10000);
      check(inLevel.currentLevel === 1 && inLevel.level.parkingNumber === 1, 'taps on the title, instructions, garage and level select start level 1');
      await page.screenshot({ path: path.join(outDir, 'level1-web.png') });

      const replay = readFileSync(path.join(root, 'tests', 'replays', 'level1.script'), 'utf8');
      const dumps = await runScript(page, logs, replay, 240000);
      const last = dumps[dumps.length - 1];
      check(last && last.screens.includes('Win') && last.selectableLevel === 2,
        `the level 1 replay's keys, frame by frame, win level 1 (screens ${JSON.stringify(last && last.screens)})`);
      await page.waitForFunction(() => Module.hbgSyncPending === false, null, { timeout: 10000 });

      await page.reload();
      await waitFor(page, 'the title after the reload', onScreen('TitleScreen'), 90000);
      await tapObject(page, 'playTitle');
      await waitFor(page, 'the instructions', (s) => !s.screens.includes('TitleScreen'), 10000);
      await tapObject(page, 'playInstr');
      await page.waitForFunction(() => Module.UTF8ToString(Module.ccall('hbgObjectBox', 'number', ['string'], ['select'])) !== '', null, { timeout: 10000 });
      await tapObject(page, 'select');
      await page.waitForFunction(() => Module.UTF8ToString(Module.ccall('hbgObjectBox', 'number', ['string'], ['level1'])) !== '', null, { timeout: 10000 });
      const after = await dump(page);
      check(after.selectableLevel === 2 && (await hasTapTarget(page, 'level2')) && !(await hasTapTarget(page, 'level3')),
        `after a reload the level select shows level 2 open and level 3 locked (selectableLevel ${after.selectableLevel})`);
      await page.screenshot({ path: path.join(outDir, 'levelselect-after-reload-web.png') });
      await context.close();
    }

    // 3. A whole level by touch on the phone: taps from the title into level 1, then the wheel and
    // pedals to its win, every finger a real touch of the browser.
    {
      const { context, page } = await newPhonePage(browser, 'touch play');
      const cdp = await context.newCDPSession(page);
      await page.goto(pageServer.url);
      await waitFor(page, 'the title', onScreen('TitleScreen'), 90000);
      await tapObject(page, 'playTitle');
      await waitFor(page, 'the instructions', (s) => !s.screens.includes('TitleScreen'), 10000);
      await tapObject(page, 'playInstr');
      await page.waitForFunction(() => Module.UTF8ToString(Module.ccall('hbgObjectBox', 'number', ['string'], ['select'])) !== '', null, { timeout: 10000 });
      await tapObject(page, 'select');
      await page.waitForFunction(() => Module.UTF8ToString(Module.ccall('hbgObjectBox', 'number', ['string'], ['level1'])) !== '', null, { timeout: 10000 });
      // From the tile's tap on, the frames are the script's.
      await page.evaluate(() => Module._hbgStep(0));
      await tapObject(page, 'level1');
      await page.evaluate(() => Module._hbgStep(0));
      const started = await dump(page);
      const lines = readFileSync(path.join(root, 'tests', 'input', 'touch_win_level1.script'), 'utf8').split('\n');
      await playTouches(page, cdp, lines.slice(lines.findIndex((l) => /^level 1\b/.test(l)) + 1));
      const end = await dump(page);
      await page.screenshot({ path: path.join(outDir, 'touch-win-web.png') });
      check(started.level !== null && end.screens.includes('Win'),
        `level 1 played by touch from the title wins on the phone (screens ${JSON.stringify(end.screens)})`);
      await context.close();
    }

    // 4. The replays of levels 1 to 3 win on the page as they do natively; the truck's path is compared.
    let worst = 0;
    for (const level of [1, 2, 3]) {
      const script = withDumps(readFileSync(path.join(root, 'tests', 'replays', `level${level}.script`), 'utf8'));
      const ref = nativeDumps(script);
      const { context, page, logs } = await newPhonePage(browser, `replay ${level}`);
      await page.goto(pageServer.url);
      await page.waitForFunction(() => window.Module && Module.hbgReady === true, null, { timeout: 90000 });
      const web = await runScript(page, logs, script, 300000);
      let diff = 0, finalDiff = NaN;
      const n = Math.min(web.length, ref.length);
      for (let i = 0; i < n; i++) {
        const a = web[i].level, b = ref[i].level;
        if (!a || !b) continue;
        const dd = Math.max(Math.abs(a.truck.x - b.truck.x), Math.abs(a.truck.y - b.truck.y));
        diff = Math.max(diff, dd);
        finalDiff = dd;
      }
      worst = Math.max(worst, diff);
      const won = web.length > 0 && web[web.length - 1].screens.includes('Win') || web[web.length - 1]?.screens.includes('Congratulations');
      check(won && web.length === ref.length,
        `the level ${level} replay wins on the page (${web.length} dumps, native ${ref.length}); truck position difference: largest ${diff.toExponential(2)} px, last in the level ${Number.isNaN(finalDiff) ? '-' : finalDiff.toExponential(2)} px`);
      await context.close();
    }
    console.log(`largest difference of the truck's position against the native run: ${worst.toExponential(3)} px`);
    writeFileSync(path.join(outDir, 'position-difference.txt'), `${worst}\n`);
  } finally {
    await browser.close();
    pageServer.proc.kill();
  }
  check(consoleErrors.length === 0, `no error on the console${consoleErrors.length ? ': ' + consoleErrors.slice(0, 5).join(' | ') : ''}`);
}

main().then(() => {
  console.log(failures ? `web tests: ${failures} failed` : 'web tests: all passed');
  process.exit(failures ? 1 : 0);
}, (e) => {
  console.log(`FAIL ${e.message}`);
  if (consoleErrors.length) console.log(`console errors: ${consoleErrors.slice(0, 5).join(' | ')}`);
  process.exit(1);
});
