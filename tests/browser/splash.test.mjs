// The splash page, as the build stores it (service host filled in), in
// headless Chromium: its replacement timer, the offline notice, the return of
// the connection and reduced motion. The page comes from a loopback server;
// the service's "/app/" page is answered by a route; the page clock and the
// context's offline switch stand in for waiting and for the network.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const PAGE = readFileSync(process.env.QUANDOR_SPLASH_PAGE);
const HOST = process.env.QUANDOR_SERVICE_HOST;
const CHROMIUM = process.env.QUANDOR_CHROMIUM || '/usr/bin/chromium';
const ALVO = `https://${HOST}/app/`;
const NOTICE = 'Sem internet \u2014 o CRM abre assim que a conexao voltar.';
const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

let server;
let splashUrl;
let profile;
let context;
// What the current test's routes see and do.
const state = { offline: false, arrivals: [] };

// One browser with a fresh profile for the file; each test gets a new page.
before(async () => {
  server = http.createServer((request, response) => {
    if (request.url !== '/index.html') {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(PAGE);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  splashUrl = `http://127.0.0.1:${server.address().port}/index.html`;

  profile = mkdtempSync(path.join(tmpdir(), 'quandor-splash-'));
  context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: ARGS });
  // Playwright's waits are guards against a hang; a loaded machine is slow.
  context.setDefaultTimeout(120_000);
  await context.route(ALVO, async (route) => {
    state.arrivals.push(route.request().url());
    await route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>crm</title><p>CRM</p>' });
  });
  // Offline emulation also stops loopback, so an offline load gets the same
  // bytes from a route instead of the server.
  await context.route(splashUrl, async (route) => {
    if (!state.offline) return route.continue();
    return route.fulfill({ contentType: 'text/html', body: PAGE });
  });
});

after(async () => {
  await context?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
  await new Promise((resolve) => server?.close(resolve));
});

// A new page with a paused clock, the splash loaded on it.
async function open(t, { offline = false, reducedMotion } = {}) {
  state.offline = offline;
  state.arrivals = [];
  await context.setOffline(offline);
  const page = await context.newPage();
  t.after(async () => {
    await page.close();
    await context.setOffline(false);
  });
  if (reducedMotion) await page.emulateMedia({ reducedMotion });
  // install() alone lets fake time run at the real pace, so a slow machine
  // would see the replacement timer fire on its own; pausing holds it still.
  const start = new Date('2025-03-01T12:00:00Z');
  await page.clock.install({ time: start });
  await page.clock.pauseAt(new Date(start.getTime() + 1000));
  await page.goto(splashUrl);
  return { page, arrivals: state.arrivals };
}

const setOffline = async (offline) => {
  state.offline = offline;
  await context.setOffline(offline);
};

const notice = (page) => page.locator('#aviso').textContent();

test('replaces itself with the service after 2.4 s, leaving no history entry', async (t) => {
  const { page, arrivals } = await open(t);
  const entries = await page.evaluate(() => history.length);
  await page.clock.runFor(2399);
  assert.equal(page.url(), splashUrl);
  assert.deepEqual(arrivals, []);
  await Promise.all([page.waitForURL(ALVO), page.clock.runFor(1)]);
  assert.deepEqual(arrivals, [ALVO]);
  assert.equal(await page.evaluate(() => history.length), entries);
  await page.goBack();
  assert.notEqual(page.url(), splashUrl);
});

test('loaded offline: the notice at once, no replacement until the connection returns', async (t) => {
  const { page, arrivals } = await open(t, { offline: true });
  const entries = await page.evaluate(() => history.length);
  assert.equal(await notice(page), NOTICE);
  await page.clock.fastForward(60_000);
  assert.equal(page.url(), splashUrl);
  assert.deepEqual(arrivals, []);
  await Promise.all([page.waitForURL(ALVO), setOffline(false)]);
  assert.deepEqual(arrivals, [ALVO]);
  assert.equal(await page.evaluate(() => history.length), entries);
});

test('connection lost during the delay: the notice, the timer cancelled, back online goes on', async (t) => {
  const { page, arrivals } = await open(t);
  assert.equal(await notice(page), '');
  await page.clock.runFor(1000);
  await setOffline(true);
  await page.waitForFunction(() => document.getElementById('aviso').textContent !== '');
  assert.equal(await notice(page), NOTICE);
  await page.clock.runFor(10_000);
  assert.equal(page.url(), splashUrl);
  assert.deepEqual(arrivals, []);
  await Promise.all([page.waitForURL(ALVO), setOffline(false)]);
  assert.deepEqual(arrivals, [ALVO]);
});

test('the page shows the brand: two images, the caption, an empty notice', async (t) => {
  const { page } = await open(t);
  const facts = await page.evaluate(() => {
    const [icone, marca] = [document.querySelector('.cena .icone'), document.querySelector('.cena .marca')];
    const style = getComputedStyle(document.body);
    return {
      lang: document.documentElement.lang,
      title: document.title,
      order: [...document.querySelector('.cena').children].map((e) => e.className),
      icon: [icone.naturalWidth, icone.naturalHeight, icone.alt],
      mark: [marca.naturalWidth, marca.naturalHeight, marca.alt],
      caption: document.querySelector('.cena').lastElementChild.textContent,
      background: style.backgroundColor,
      iconAnimation: getComputedStyle(icone).animationName,
      markAnimation: getComputedStyle(marca).animationName,
    };
  });
  assert.deepEqual(facts, {
    lang: 'pt-BR',
    title: 'Vorlix App Quandor',
    order: ['icone', 'marca', 'legenda'],
    icon: [512, 512, ''],
    mark: [1200, 143, 'VORLIXapp'],
    caption: 'quandor',
    background: 'rgb(31, 95, 191)',
    iconAnimation: 'entra',
    markAnimation: 'marca',
  });
});

test('reduced motion: icon and wordmark still and shown; the timer unchanged', async (t) => {
  const { page, arrivals } = await open(t, { reducedMotion: 'reduce' });
  const still = await page.evaluate(() =>
    ['.icone', '.marca'].map((selector) => {
      const style = getComputedStyle(document.querySelector(selector));
      return [style.animationName, style.opacity, style.transform];
    }),
  );
  assert.deepEqual(still, [
    ['none', '1', 'none'],
    ['none', '1', 'none'],
  ]);
  await Promise.all([page.waitForURL(ALVO), page.clock.runFor(2400)]);
  assert.deepEqual(arrivals, [ALVO]);
});
