// The two page scripts, exactly as the program hands them to its windows, run
// in headless Chromium. Pages come from a server on loopback; the service's
// pages and its version file are answered by routes; the page clock drives the
// watcher's timers without waiting.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { chromium } from 'playwright-core';

const BACK_BUTTON = readFileSync(process.env.QUANDOR_BACK_BUTTON_JS, 'utf8');
const WATCHER = readFileSync(process.env.QUANDOR_UPDATE_WATCHER_JS, 'utf8');
const APP_AGENT = readFileSync(process.env.QUANDOR_USER_AGENT_FILE, 'utf8');
const HOST = process.env.QUANDOR_SERVICE_HOST;
const CHROMIUM = process.env.QUANDOR_CHROMIUM || '/usr/bin/chromium';
const VERSION = '0.1.7';
const SERVICE = `https://${HOST}`;
const LINUX_AGENT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)';

const BUTTON_STYLE =
  'position:fixed;top:12px;left:12px;z-index:2147483647;min-height:44px;padding:0 18px;border-radius:999px;' +
  'border:0;background:#1F5FBF;color:#fff;font:700 15px system-ui,sans-serif;' +
  'box-shadow:0 4px 14px rgba(0,0,0,.25);cursor:pointer';
const BANNER_STYLE =
  'position:fixed;z-index:2147483647;left:50%;transform:translateX(-50%);' +
  'top:14px;display:flex;align-items:center;gap:12px;background:#0F9D58;color:#fff;' +
  'padding:10px 14px;border-radius:999px;font:600 14px/1.2 system-ui,-apple-system,sans-serif;' +
  'box-shadow:0 6px 22px rgba(0,0,0,.28);cursor:pointer;user-select:none';
const LABEL_STYLE = 'background:rgba(255,255,255,.22);padding:5px 12px;border-radius:999px';

const OFFER = (version) => `Existe versao nova do aplicativo (${version})`;
const STARTED = (version) => `Baixando a versao ${version}\u2026`;
const DONE = 'Instalador aberto \u2014 e so confirmar';
const FAILED = 'Nao consegui baixar';

const versionFile = (versao, extra = {}) =>
  JSON.stringify({
    versao,
    mac: { url: `${SERVICE}/baixar/Quandor-${versao}.dmg`, arquivo: `Quandor-${versao}.dmg` },
    windows: { url: `${SERVICE}/baixar/Quandor-${versao}.exe`, arquivo: `Quandor-${versao}.exe` },
    ...extra,
  });

// Counts the version-file bodies that the page has finished reading, and
// records the requests the watcher makes, so a test knows a check has run
// through. It runs before the program's scripts, like the shell's own.
const PROBE = `(() => {
  window.__probe = { read: 0, fetches: [] };
  const json = Response.prototype.json;
  Response.prototype.json = function () {
    const body = json.call(this);
    body.then(() => {}, () => {}).then(() => { window.__probe.read++; });
    return body;
  };
  const realFetch = window.fetch;
  window.fetch = function (input, init) {
    window.__probe.fetches.push({ url: String(input), cache: init && init.cache });
    return realFetch.apply(this, arguments);
  };
})();`;

// A stand-in for the shell's page object; each call waits for the test to
// answer it (window.__bridge.answer / .refuse) unless told to answer at once.
const BRIDGE = `(() => {
  const pending = [];
  window.__bridge = {
    calls: [],
    mode: 'wait',
    answer(value) { pending.shift().resolve(value); },
    refuse(value) { pending.shift().reject(value); },
  };
  window.__WEBSHELL__ = { core: { invoke(command, args) {
    window.__bridge.calls.push({ command, args });
    if (window.__bridge.mode === 'refuse') return Promise.reject('Command ' + command + ' not allowed by ACL');
    return new Promise((resolve, reject) => pending.push({ resolve, reject }));
  } } };
})();`;

let browser;
let server;
let local;

before(async () => {
  server = http.createServer((request, response) => {
    if (request.url.startsWith('/sem-corpo')) {
      response.writeHead(200, { 'content-type': 'image/svg+xml' });
      response.end('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="5" height="5"/></svg>');
      return;
    }
    if (request.url === '/favicon.ico') {
      response.writeHead(204);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(`<!doctype html><html><head><title>pagina</title></head><body><main id="conteudo">${request.url}</main></body></html>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  local = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: CHROMIUM });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `check`; the limit (two minutes) only guards against a hang.
async function until(check, what) {
  for (let i = 0; i < 4800; i++) {
    if (await check()) return;
    await sleep(25);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// One window of the program: a browser context with the program's agent and
// scripts, a paused clock, the service answered by routes.
async function openWindow(t, { agent = APP_AGENT, bridge = false, scripts = [BACK_BUTTON, WATCHER], before: early = [] } = {}) {
  const context = await browser.newContext({ userAgent: agent });
  // Playwright's waits are guards against a hang; a loaded machine is slow.
  context.setDefaultTimeout(120_000);
  const start = new Date('2025-03-01T12:00:00Z');
  await context.clock.install({ time: start });
  await context.clock.pauseAt(new Date(start.getTime() + 1000));
  const state = {
    context,
    versionFile: versionFile(VERSION),
    versionStatus: 200,
    versionRequests: [],
    console: [],
    errors: [],
  };
  await context.route(`${SERVICE}/**`, async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/baixar/versao.json') {
      state.versionRequests.push(url.href);
      await route.fulfill({
        status: state.versionStatus,
        headers: { 'content-type': 'application/json', 'access-control-allow-origin': '*' },
        body: state.versionFile,
      });
      return;
    }
    await route.fulfill({
      contentType: 'text/html; charset=utf-8',
      body: `<!doctype html><html><body><main>servico ${url.pathname}</main></body></html>`,
    });
  });
  for (const source of [PROBE, ...(bridge ? [BRIDGE] : []), ...early, ...scripts]) {
    await context.addInitScript({ content: source });
  }
  state.watch = (page) => {
    page.on('console', (message) => state.console.push(message));
    page.on('pageerror', (error) => state.errors.push(error));
    return page;
  };
  state.page = state.watch(await context.newPage());
  t.after(async () => {
    await context.close();
  });
  return state;
}

// Runs the page clock on, then waits until `reads` version-file bodies have
// been read (and everything that followed them has run).
async function runChecks(page, ms, reads) {
  await page.clock.runFor(ms);
  await until(async () => (await page.evaluate(() => window.__probe.read)) >= reads, `${reads} checks`);
  assert.equal(await page.evaluate(() => window.__probe.read), reads, 'number of checks');
}

async function banner(page) {
  return page.evaluate(() => {
    const element = document.getElementById('vx-atualizar');
    if (!element) return null;
    return {
      texts: [...element.children].map((child) => child.textContent),
      labelStyle: element.children[1]?.getAttribute('style') ?? null,
      style: element.getAttribute('style'),
      tags: [...element.children].map((child) => child.tagName),
      last: document.body.lastElementChild === element,
      count: document.querySelectorAll('#vx-atualizar').length,
      clickable: typeof element.onclick === 'function',
    };
  });
}

// The page becomes visible again (as after the window was restored).
async function setVisibility(page, value) {
  await page.evaluate((value) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => value });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => value === 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  }, value);
}

function noPageErrors(state) {
  assert.deepEqual(state.errors.map(String), []);
}

describe('back button script', { concurrency: 4 }, () => {
  const paths = [
    { path: '/app/', button: false },
    { path: '/app/pedidos/12?x=1', button: false },
    { path: '/app', button: true },
    { path: '/', button: true },
    { path: '/aplicativo', button: true },
    { path: '/outra/app/', button: true },
  ];
  for (const { path, button } of paths) {
    for (const origin of ['local', 'service']) {
      test(`${origin} page ${path} ${button ? 'gets' : 'gets no'} back button`, async (t) => {
        const state = await openWindow(t, { scripts: [BACK_BUTTON] });
        const base = origin === 'local' ? local : SERVICE;
        await state.page.goto(base + path);
        const seen = await state.page.evaluate(() => {
          const element = document.getElementById('vxVoltar');
          return {
            app: window.VORLIX_APP,
            button: element && {
              tag: element.tagName,
              type: element.type,
              text: element.textContent,
              style: element.getAttribute('style'),
              last: document.body.lastElementChild === element,
            },
          };
        });
        assert.equal(seen.app, 'quandor');
        if (button) {
          assert.deepEqual(seen.button, { tag: 'BUTTON', type: 'button', text: '\u2190 Voltar', style: BUTTON_STYLE, last: true });
        } else {
          assert.equal(seen.button, null);
        }
        noPageErrors(state);
      });
    }
  }

  test('on the first page of a window it loads the web application', async (t) => {
    const state = await openWindow(t, { scripts: [BACK_BUTTON] });
    await state.page.goto(`${local}/abre`);
    // A window opened on its page has a history of that one entry. ("noopener"
    // gives the page a fresh window object, so the init scripts run in it.)
    const [first] = await Promise.all([
      state.page.waitForEvent('popup'),
      state.page.evaluate((address) => window.open(address, '_blank', 'noopener'), `${local}/primeira`),
    ]);
    state.watch(first);
    await first.waitForLoadState();
    assert.equal(await first.evaluate(() => history.length), 1);
    await Promise.all([first.waitForURL(`${SERVICE}/app/`), first.click('#vxVoltar')]);
    assert.equal(await first.locator('#vxVoltar').count(), 0);
    noPageErrors(state);
  });

  test('with history it goes back one entry', async (t) => {
    const state = await openWindow(t, { scripts: [BACK_BUTTON] });
    await state.page.goto(`${local}/primeira`);
    await state.page.goto(`${local}/segunda`);
    await Promise.all([state.page.waitForURL(`${local}/primeira`), state.page.click('#vxVoltar')]);
    noPageErrors(state);
  });

  test('a document without a body gets no button and no error', async (t) => {
    const state = await openWindow(t, { scripts: [BACK_BUTTON] });
    await state.page.goto(`${local}/sem-corpo.svg`);
    assert.deepEqual(await state.page.evaluate(() => [window.VORLIX_APP, document.body, document.getElementById('vxVoltar')]), [
      'quandor',
      null,
      null,
    ]);
    noPageErrors(state);
  });

  test('run on a parsed document it adds the button at once, and only one', async (t) => {
    const state = await openWindow(t, { scripts: [] });
    await state.page.goto(`${local}/depois`);
    await state.page.evaluate(BACK_BUTTON);
    assert.equal(await state.page.locator('#vxVoltar').count(), 1);
    await state.page.evaluate(BACK_BUTTON);
    assert.equal(await state.page.locator('#vxVoltar').count(), 1);
    noPageErrors(state);
  });
});

describe('update watcher script', { concurrency: 4 }, () => {
  test('checks 1.5 s after load, every 10 minutes and 0.8 s after becoming visible', async (t) => {
    const state = await openWindow(t);
    const { page } = state;
    await page.goto(`${local}/app/`);
    await page.clock.runFor(1499);
    await sleep(200);
    assert.equal(await page.evaluate(() => window.__probe.fetches.length), 0);
    await runChecks(page, 1, 1);
    const first = await page.evaluate(() => window.__probe.fetches[0]);
    assert.equal(first.cache, 'no-store');
    assert.match(first.url, new RegExp(`^${SERVICE.replaceAll('.', '\\.')}/baixar/versao\\.json\\?v=\\d+$`));
    assert.equal(first.url, `${SERVICE}/baixar/versao.json?v=${Date.parse('2025-03-01T12:00:02.500Z')}`);

    // The interval counts from when the script ran (one second before the load).
    await page.clock.runFor(600000 - 1500 - 1);
    await sleep(200);
    assert.equal(await page.evaluate(() => window.__probe.fetches.length), 1);
    await runChecks(page, 1, 2);

    await setVisibility(page, 'hidden');
    await page.clock.runFor(5000);
    await sleep(200);
    assert.equal(await page.evaluate(() => window.__probe.fetches.length), 2);
    await setVisibility(page, 'visible');
    await page.clock.runFor(799);
    await sleep(200);
    assert.equal(await page.evaluate(() => window.__probe.fetches.length), 2);
    await runChecks(page, 1, 3);
    noPageErrors(state);
  });

  test('a document that runs the script twice watches once', async (t) => {
    const state = await openWindow(t, { scripts: [BACK_BUTTON, WATCHER, WATCHER] });
    await state.page.goto(`${local}/app/`);
    await runChecks(state.page, 1500, 1);
    await runChecks(state.page, 600000, 2);
    assert.equal(state.versionRequests.length, 2);
    assert.equal(await state.page.evaluate(() => window.__vxVigia), true);
  });

  const offers = [
    { name: 'a newer version', versao: '0.2.0', offered: true },
    { name: 'an older version', versao: '0.1.6', offered: true },
    { name: 'a merely different version', versao: '0.1.7-beta', offered: true },
    { name: 'the same version', versao: VERSION, offered: false },
  ];
  for (const { name, versao, offered } of offers) {
    test(`${name} ${offered ? 'is offered' : 'is not offered'}`, async (t) => {
      const state = await openWindow(t);
      state.versionFile = versionFile(versao);
      await state.page.goto(`${local}/outra`);
      await runChecks(state.page, 1500, 1);
      const shown = await banner(state.page);
      if (offered) {
        assert.deepEqual(shown, {
          texts: [OFFER(versao), 'Atualizar agora'],
          labelStyle: LABEL_STYLE,
          style: BANNER_STYLE,
          tags: ['SPAN', 'SPAN'],
          last: true,
          count: 1,
          clickable: true,
        });
      } else {
        assert.equal(shown, null);
      }
      noPageErrors(state);
    });
  }

  test('the same version removes a banner shown earlier, and a new offer brings it back once', async (t) => {
    const state = await openWindow(t);
    const { page } = state;
    state.versionFile = versionFile('0.2.0');
    await page.goto(`${local}/app/`);
    await runChecks(page, 1500, 1);
    assert.deepEqual((await banner(page)).texts, [OFFER('0.2.0'), 'Atualizar agora']);
    state.versionFile = versionFile(VERSION);
    await runChecks(page, 600000, 2);
    assert.equal(await banner(page), null);
    state.versionFile = versionFile('0.3.0');
    await runChecks(page, 600000, 3);
    await runChecks(page, 600000, 4);
    assert.equal((await banner(page)).count, 1);
    assert.deepEqual((await banner(page)).texts, [OFFER('0.3.0'), 'Atualizar agora']);
  });

  const silent = [
    { name: 'a file that is null', body: 'null' },
    { name: 'a file that is not JSON', body: '<html>erro</html>' },
    { name: 'a file without a version', body: JSON.stringify({ mac: { url: 'x', arquivo: 'y' } }) },
    { name: 'a file with an empty version', body: versionFile('') },
    { name: 'a file without a mac entry (the program says Mac)', body: JSON.stringify({ versao: '0.2.0', windows: { url: 'x', arquivo: 'y' } }) },
  ];
  for (const { name, body } of silent) {
    test(`${name} shows nothing and writes nothing`, async (t) => {
      const state = await openWindow(t);
      state.versionFile = body;
      await state.page.goto(`${local}/outra`);
      await runChecks(state.page, 1500, 1);
      assert.equal(await banner(state.page), null);
      assert.deepEqual(state.console.filter((message) => message.type() === 'log').map((message) => message.text()), []);
      noPageErrors(state);
    });
  }

  test('the status of the answer is not looked at', async (t) => {
    const state = await openWindow(t);
    state.versionFile = versionFile('0.2.0');
    state.versionStatus = 404;
    await state.page.goto(`${local}/outra`);
    await runChecks(state.page, 1500, 1);
    assert.deepEqual((await banner(state.page)).texts, [OFFER('0.2.0'), 'Atualizar agora']);
  });

  test('an agent without "Mac" reads the windows entry', async (t) => {
    const state = await openWindow(t, { agent: LINUX_AGENT, bridge: true });
    state.versionFile = JSON.stringify({ versao: '0.2.0', windows: { url: `${SERVICE}/i.exe`, arquivo: 'i.exe' } });
    await state.page.goto(`${local}/outra`);
    await runChecks(state.page, 1500, 1);
    await state.page.click('#vx-atualizar');
    assert.deepEqual(await state.page.evaluate(() => window.__bridge.calls), [
      { command: 'baixar_atualizacao', args: { url: `${SERVICE}/i.exe`, nome: 'i.exe' } },
    ]);
  });

  test('a download that succeeds goes through its banner states', async (t) => {
    const state = await openWindow(t, { bridge: true });
    const { page } = state;
    state.versionFile = versionFile('0.2.0');
    await page.goto(`${local}/app/`);
    await runChecks(page, 1500, 1);
    await page.click('#vx-atualizar span:last-child');
    assert.deepEqual(await page.evaluate(() => window.__bridge.calls), [
      { command: 'baixar_atualizacao', args: { url: `${SERVICE}/baixar/Quandor-0.2.0.dmg`, nome: 'Quandor-0.2.0.dmg' } },
    ]);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('vx:atualizando')), '0.2.0');
    let shown = await banner(page);
    assert.deepEqual([shown.texts, shown.clickable], [[STARTED('0.2.0')], false]);
    await page.evaluate(() => window.__bridge.answer('/root/.local/share/com.vorlix.quandor/atualizacoes/Quandor-0.2.0.dmg'));
    await until(async () => (await banner(page)).texts[0] === DONE, 'the done banner');
    shown = await banner(page);
    assert.deepEqual([shown.texts, shown.clickable, shown.count], [[DONE], false, 1]);
    assert.deepEqual(state.console.filter((message) => message.type() === 'log'), []);
    noPageErrors(state);
  });

  test('without the shell page object the download fails with "sem ponte"', async (t) => {
    const state = await openWindow(t);
    const { page } = state;
    state.versionFile = versionFile('0.2.0');
    await page.goto(`${local}/outra`);
    await runChecks(page, 1500, 1);
    const logged = page.waitForEvent('console', (message) => message.type() === 'log');
    await page.click('#vx-atualizar');
    const message = await logged;
    assert.equal(message.text(), '[Vorlix] atualizacao: sem ponte');
    assert.deepEqual(await Promise.all(message.args().map((arg) => arg.jsonValue())), ['[Vorlix] atualizacao:', 'sem ponte']);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('vx:atualizando')), '0.2.0');
    const shown = await banner(page);
    assert.deepEqual([shown.texts, shown.labelStyle, shown.clickable], [[FAILED, 'Abrir a pagina'], LABEL_STYLE, true]);

    // A click anywhere on the failed banner opens the download page in a new window.
    const [popup] = await Promise.all([page.waitForEvent('popup'), page.click('#vx-atualizar span:first-child')]);
    await popup.waitForURL(`${SERVICE}/baixar/`);
    noPageErrors(state);
  });

  test('the download page is asked for with the target "_blank"', async (t) => {
    const spy = `window.open = function () { (window.__opened = window.__opened || []).push([...arguments]); return null; };`;
    const state = await openWindow(t, { before: [spy] });
    state.versionFile = versionFile('0.2.0');
    await state.page.goto(`${local}/outra`);
    await runChecks(state.page, 1500, 1);
    await state.page.click('#vx-atualizar');
    await until(async () => (await banner(state.page)).texts[0] === FAILED, 'the failed banner');
    await state.page.click('#vx-atualizar');
    assert.deepEqual(await state.page.evaluate(() => window.__opened), [[`${SERVICE}/baixar/`, '_blank']]);
    noPageErrors(state);
  });

  test('a refusal of the bridge is written to the console with its value', async (t) => {
    const state = await openWindow(t, { bridge: true });
    const { page } = state;
    state.versionFile = versionFile('0.2.0');
    await page.goto(`${local}/outra`);
    await page.evaluate(() => {
      window.__bridge.mode = 'refuse';
    });
    await runChecks(page, 1500, 1);
    const logged = page.waitForEvent('console', (message) => message.type() === 'log');
    await page.click('#vx-atualizar');
    const message = await logged;
    assert.deepEqual(await Promise.all(message.args().map((arg) => arg.jsonValue())), [
      '[Vorlix] atualizacao:',
      'Command baixar_atualizacao not allowed by ACL',
    ]);
    assert.deepEqual((await banner(page)).texts, [FAILED, 'Abrir a pagina']);
  });

  test('the page object is looked up at each call, not when the script starts', async (t) => {
    const state = await openWindow(t);
    const { page } = state;
    state.versionFile = versionFile('0.2.0');
    await page.goto(`${local}/outra`);
    await page.evaluate(BRIDGE);
    await runChecks(page, 1500, 1);
    await page.click('#vx-atualizar');
    assert.equal((await page.evaluate(() => window.__bridge.calls)).length, 1);
  });

  test('each version is tried once per window and origin', async (t) => {
    const state = await openWindow(t, { bridge: true });
    const { page } = state;
    state.versionFile = versionFile('0.2.0');
    await page.goto(`${local}/outra`);
    await page.evaluate(() => {
      window.__bridge.mode = 'refuse';
    });
    await runChecks(page, 1500, 1);
    await page.click('#vx-atualizar');
    await until(async () => (await banner(page)).texts[0] === FAILED, 'the failed banner');

    // The next check offers the version again; a click on it does nothing at all.
    // (Checks here come from the visibility trigger: Playwright's clock replays
    // its history into a reloaded document, so a clock far past the first
    // interval would fire that interval at once there.)
    await setVisibility(page, 'visible');
    await runChecks(page, 800, 2);
    assert.deepEqual((await banner(page)).texts, [OFFER('0.2.0'), 'Atualizar agora']);
    await page.click('#vx-atualizar');
    assert.deepEqual((await banner(page)).texts, [OFFER('0.2.0'), 'Atualizar agora']);
    assert.equal((await page.evaluate(() => window.__bridge.calls)).length, 1);

    // A reload keeps the window's session: still nothing.
    await page.reload();
    await runChecks(page, 1500, 1);
    await page.click('#vx-atualizar');
    assert.deepEqual((await banner(page)).texts, [OFFER('0.2.0'), 'Atualizar agora']);
    assert.equal((await page.evaluate(() => window.__bridge.calls)).length, 0);

    // Another version is tried.
    state.versionFile = versionFile('0.3.0');
    await setVisibility(page, 'visible');
    await runChecks(page, 800, 2);
    await page.click('#vx-atualizar');
    assert.deepEqual((await banner(page)).texts, [STARTED('0.3.0')]);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('vx:atualizando')), '0.3.0');

    // Another window has its own session.
    state.versionFile = versionFile('0.2.0');
    const other = state.watch(await state.context.newPage());
    await other.goto(`${local}/outra`);
    await runChecks(other, 1500, 1);
    await other.click('#vx-atualizar');
    assert.deepEqual((await banner(other)).texts, [STARTED('0.2.0')]);
    noPageErrors(state);
  });

  test('a session storage that throws does not stop the download', async (t) => {
    const broken = `Object.defineProperty(window, 'sessionStorage', { configurable: true, get() { throw new DOMException('negado', 'SecurityError'); } });`;
    const state = await openWindow(t, { bridge: true, before: [broken] });
    state.versionFile = versionFile('0.2.0');
    await state.page.goto(`${local}/outra`);
    await runChecks(state.page, 1500, 1);
    await state.page.click('#vx-atualizar');
    assert.deepEqual((await banner(state.page)).texts, [STARTED('0.2.0')]);
    assert.equal((await state.page.evaluate(() => window.__bridge.calls)).length, 1);
    noPageErrors(state);
  });

  test('a check that finds another version replaces a download in progress', async (t) => {
    const state = await openWindow(t, { bridge: true });
    const { page } = state;
    state.versionFile = versionFile('0.2.0');
    await page.goto(`${local}/outra`);
    await runChecks(page, 1500, 1);
    await page.click('#vx-atualizar');
    state.versionFile = versionFile('0.3.0');
    await runChecks(page, 600000, 2);
    assert.deepEqual((await banner(page)).texts, [OFFER('0.3.0'), 'Atualizar agora']);
  });
});
