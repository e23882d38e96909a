// The shell's page API scripts and the link opener's click script in headless
// Chromium. The command channel is stood in for by a same-origin http path on
// a loopback server (Chromium cannot post to the shell's own scheme), so the
// scripts are filled with that base instead of the real one.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

const SCRIPTS = process.env.QUANDOR_WEBSHELL_SCRIPTS_DIR;
const CHROMIUM = process.env.QUANDOR_CHROMIUM || '/usr/bin/chromium';
const KEY = '0123456789abcdef0123456789abcdef';

// The core script is the joined text that the shell embeds (core.js and the
// modules of the global page object); the others are read as they are.
const CORE_SCRIPT = process.env.QUANDOR_CORE_PAGE_API_SCRIPT;
function source(name) {
  if (name === 'core') {
    assert.ok(CORE_SCRIPT, 'QUANDOR_CORE_PAGE_API_SCRIPT names the joined core script');
    return readFileSync(CORE_SCRIPT, 'utf8');
  }
  return readFileSync(path.join(SCRIPTS, `${name}.js`), 'utf8');
}
const fill = (text, base) =>
  text.replaceAll('__WEBSHELL_INVOKE_KEY__', KEY).replaceAll('__WEBSHELL_CHANNEL_BASE__', base);

// The global page object: core, the eleven other modules, the two services.
const MEMBERS = [
  'app',
  'core',
  'deepLink',
  'event',
  'image',
  'menu',
  'opener',
  'path',
  'testing',
  'tray',
  'units',
  'webview',
  'webviewWindow',
  'window',
];

let browser;
let server;
let origin;
// Calls that reached the stand-in channel, and how it answers them.
let calls;
let segments;
let answers;

const PAGE = `<!doctype html><html><head><title>p</title></head><body>
<a id="blank" href="https://loja.test/ajuda" target="_blank">ajuda</a>
<a id="blank-upper" href="mailto:loja@loja.test" target="_BLANK">mail</a>
<a id="tel" href="tel:+5511999999999" target="_blank">tel</a>
<a id="plain" href="/outra">outra</a>
<a id="plain-external" href="https://loja.test/plain">fora</a>
<a id="ftp" href="ftp://loja.test/x" target="_blank">ftp</a>
<a id="nested" href="https://loja.test/aninhado" target="_blank"><span id="inner">dentro</span></a>
<a id="handled" href="https://loja.test/tratado" target="_blank">tratado</a>
<script>
document.getElementById('handled').addEventListener('click', (e) => e.preventDefault());
</script>
</body></html>`;

before(async () => {
  server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://x');
    if (url.pathname.startsWith('/ipc/')) {
      const chunks = [];
      request.on('data', (c) => chunks.push(c));
      request.on('end', () => {
        const command = decodeURIComponent(url.pathname.slice('/ipc/'.length));
        let body = Buffer.concat(chunks);
        const key = request.headers['webshell-invoke-key'];
        const type = request.headers['content-type'];
        let answer = answers[command] ?? { status: 200, body: 'null' };
        // A segment of a call, as the channel joins them: the call is the
        // joined body, once its last segment has come.
        const segment = request.headers['webshell-call-segment'];
        if (segment !== undefined) {
          const [id, index, count] = segment.split(' ');
          segments.push({ command, key, type, segment, body });
          const before = segments.filter((p) => p.segment.split(' ')[0] === id).map((p) => p.body);
          if (Number(index) + 1 < Number(count)) {
            if (typeof answer === 'function' || answer.status === 200) answer = { status: 200, body: 'null' };
            response.writeHead(answer.status, { 'content-type': 'text/plain; charset=utf-8' });
            response.end(answer.body);
            return;
          }
          body = Buffer.concat(before);
        }
        calls.push({ command, key, type, body });
        callArrived();
        // An answer may depend on the call's arguments.
        if (typeof answer === 'function') {
          answer = { status: 200, body: JSON.stringify(answer(JSON.parse(body.toString() || '{}'))) };
        }
        response.writeHead(answer.status, {
          'content-type': answer.status === 200 ? 'application/json' : 'text/plain; charset=utf-8',
        });
        response.end(answer.body);
      });
      return;
    }
    // Answers once `count` calls of `command` have reached the channel, so a
    // page can wait for a call it does not await itself.
    if (url.pathname === '/arrived') {
      const command = url.searchParams.get('command');
      const count = Number(url.searchParams.get('count') ?? '1');
      untilCalls((call) => call.command === command, count).then(
        () => {
          response.writeHead(204);
          response.end();
        },
        () => {
          response.writeHead(504);
          response.end();
        },
      );
      return;
    }
    if (url.pathname === '/favicon.ico') {
      response.writeHead(204);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(PAGE);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: CHROMIUM });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

beforeEach(() => {
  calls = [];
  segments = [];
  answers = {};
  waiting = [];
});

// Those waiting for calls to arrive; each arrival looks at them again.
let waiting = [];
function callArrived() {
  const still = [];
  for (const waiter of waiting) {
    if (calls.filter(waiter.matches).length >= waiter.count) waiter.resolve();
    else still.push(waiter);
  }
  waiting = still;
}

// Settles once `count` calls that `matches` have arrived (any call by
// default); fails after two minutes, a guard against a hang.
function untilCalls(matches = () => true, count = 1) {
  return new Promise((resolve, reject) => {
    const guard = setTimeout(() => reject(new Error(`timed out waiting for ${count} calls`)), 120_000);
    guard.unref();
    waiting.push({
      matches,
      count,
      resolve: () => {
        clearTimeout(guard);
        resolve();
      },
    });
    callArrived();
  });
}

// A web view of the shell: the click script first, then the page API scripts
// (after `early`, scripts of the test that run before them).
async function openPage(t, names = ['opener_click', 'core', 'deep_link', 'opener'], { early = [] } = {}) {
  const context = await browser.newContext();
  // Playwright's waits are guards against a hang; a loaded machine is slow.
  context.setDefaultTimeout(120_000);
  t.after(() => context.close());
  for (const content of early) {
    await context.addInitScript({ content });
  }
  for (const name of names) {
    await context.addInitScript(fill(source(name), `${origin}/ipc/`));
  }
  const page = await context.newPage();
  await page.goto(`${origin}/page`);
  return { context, page };
}

describe('core.invoke', () => {
  test('settles with the JSON value or the error text, sending the key', async (t) => {
    const { page } = await openPage(t);
    answers.versao_do_app = { status: 200, body: '"0.1.7"' };
    answers.impressoras = { status: 400, body: 'Command impressoras not allowed by ACL' };
    const result = await page.evaluate(async () => {
      const ok = await window.__WEBSHELL__.core.invoke('versao_do_app');
      const refused = await window.__WEBSHELL__.core.invoke('impressoras', { a: 1 }).then(
        () => 'resolved',
        (error) => error,
      );
      return { ok, refused };
    });
    assert.deepEqual(result, { ok: '0.1.7', refused: 'Command impressoras not allowed by ACL' });
    assert.equal(calls.length, 2);
    for (const call of calls) {
      assert.equal(call.key, KEY);
      assert.equal(call.type, 'application/json');
    }
    assert.deepEqual(JSON.parse(calls[0].body), {});
    assert.deepEqual(JSON.parse(calls[1].body), { a: 1 });
  });

  test('command keys travel encoded in the path', async (t) => {
    const { page } = await openPage(t);
    await page.evaluate(() => window.__WEBSHELL__.core.invoke('service:deep-link|launch_links', {}));
    assert.equal(calls[0].command, 'service:deep-link|launch_links');
  });

  test('bytes go as octet-stream', async (t) => {
    const { page } = await openPage(t);
    await page.evaluate(() => window.__WEBSHELL__.core.invoke('imprimir_termica', new Uint8Array([0x1b, 0x40, 0, 255])));
    assert.equal(calls[0].type, 'application/octet-stream');
    assert.deepEqual([...calls[0].body], [0x1b, 0x40, 0, 255]);
  });

  // The page script's segment: this many UTF-16 code units of the JSON text.
  const UNITS = 1048576;

  test('a long JSON text goes in segments that join to the call, never parting a surrogate pair', async (t) => {
    const { page } = await openPage(t);
    answers.imprimir_termica = { status: 200, body: '7' };
    // '{"dados":"' is 10 units: the emoji's high surrogate is the last unit
    // of the first cut, so that segment takes its low one too.
    const build = (units) => ({ dados: 'A'.repeat(units - 11) + '\u{1F600}' + '\u00e9'.repeat(units) + 'B'.repeat(5) });
    const text = JSON.stringify(build(UNITS));
    const result = await page.evaluate(
      ([source, units]) => window.__WEBSHELL__.core.invoke('imprimir_termica', eval(source)(units)),
      [build.toString(), UNITS],
    );
    assert.equal(result, 7);
    const cuts = [0, UNITS + 1, 2 * UNITS + 1, text.length];
    const count = cuts.length - 1;
    assert.equal(segments.length, count);
    const id = segments[0].segment.split(' ')[0];
    assert.match(id, /^[0-9a-z]{1,32}$/);
    segments.forEach((segment, index) => {
      assert.equal(segment.segment, `${id} ${index} ${count}`);
      assert.equal(segment.key, KEY);
      assert.equal(segment.type, 'application/json');
      assert.equal(segment.body.toString('utf8'), text.slice(cuts[index], cuts[index + 1]));
    });
    assert.equal(calls.length, 1);
    assert.ok(calls[0].body.equals(Buffer.from(text, 'utf8')));
    // Each call has its own id.
    segments = [];
    await page.evaluate(() => window.__WEBSHELL__.core.invoke('imprimir_termica', { dados: 'A'.repeat(1_100_000) }));
    assert.equal(segments.length, 2);
    assert.notEqual(segments[0].segment.split(' ')[0], id);
  });

  test('a refused segment ends the call with its text; a text of one segment and bytes go whole', async (t) => {
    const { page } = await openPage(t);
    answers.imprimir_termica = { status: 400, body: 'Command imprimir_termica not allowed by ACL' };
    const refused = await page.evaluate((units) =>
      window.__WEBSHELL__.core.invoke('imprimir_termica', { dados: 'A'.repeat(units) }).then(
        () => 'resolved',
        (error) => error,
      ),
      UNITS,
    );
    assert.equal(refused, 'Command imprimir_termica not allowed by ACL');
    assert.equal(segments.length, 1);
    assert.equal(calls.length, 0);
    answers.imprimir_termica = { status: 200, body: 'null' };
    // '{"dados":""}' is 12 units: the second text is exactly one segment long.
    await page.evaluate(async (units) => {
      const core = window.__WEBSHELL__.core;
      await core.invoke('imprimir_termica', { dados: 'A'.repeat(80_000) });
      await core.invoke('imprimir_termica', { dados: 'A'.repeat(units - 12) });
      await core.invoke('imprimir_termica', new Uint8Array(3 * units));
    }, UNITS);
    assert.deepEqual(
      calls.map((c) => c.body.length),
      [80_000 + 12, UNITS, 3 * UNITS],
    );
    assert.equal(segments.length, 1);
  });

  test('the global is hidden from enumeration and cannot be replaced', async (t) => {
    const { page } = await openPage(t);
    const facts = await page.evaluate(() => {
      const before = window.__WEBSHELL__;
      window.__WEBSHELL__ = { core: { invoke: () => 'forjado' } };
      delete window.__WEBSHELL__;
      try {
        window.__WEBSHELL__.core.invoke = () => 'forjado';
      } catch (e) {}
      return {
        same: window.__WEBSHELL__ === before,
        enumerable: Object.keys(window).includes('__WEBSHELL__'),
        invokeIntact: typeof window.__WEBSHELL__.core.invoke('versao_do_app').then === 'function',
        members: Object.keys(window.__WEBSHELL__).sort(),
      };
    });
    assert.deepEqual(facts, { same: true, enumerable: false, invokeIntact: true, members: MEMBERS });
  });

  test('a page that replaces fetch does not see the calls', async (t) => {
    const { page } = await openPage(t);
    const seen = await page.evaluate(async () => {
      let seen = 0;
      window.fetch = () => {
        seen++;
        return Promise.reject(new Error('no'));
      };
      await window.__WEBSHELL__.core.invoke('versao_do_app');
      return seen;
    });
    assert.equal(seen, 0);
    assert.equal(calls.length, 1);
  });
});

// Page code that lies in wait for the key: setters and getters on the
// prototypes that building and sending a request could pass through, and
// replaced globals. Each records what it was handed; none may ever hold it.
const TRAPS = `(() => {
  const seen = [];
  window.__seen = seen;
  const keep = (where, value) => seen.push({ where, value });
  const names = ['webshell-invoke-key', 'Content-Type', 'content-type', 'headers', 'method', 'body', 'signal',
    'mode', 'credentials', 'cache', 'redirect', 'referrer', 'referrerPolicy', 'integrity', 'keepalive', 'window',
    'priority', 'duplex', 'toJSON', 'then', 'webshell-call-segment'];
  for (const name of names) {
    Object.defineProperty(Object.prototype, name, {
      configurable: true,
      get() { keep('get ' + name, this); return undefined; },
      set(v) { keep('set ' + name, [this, v]); Object.defineProperty(this, name, { value: v, writable: true, enumerable: true, configurable: true }); },
    });
  }
  Object.defineProperty(Object.prototype, Symbol.iterator, {
    configurable: true, get() { keep('iterator', this); return undefined; } });
  const realFetch = window.fetch;
  window.fetch = function (...args) { keep('fetch', args); return realFetch.apply(this, args); };
  const RealHeaders = window.Headers;
  for (const m of ['set', 'append', 'get', 'has', 'entries', 'forEach']) {
    const f = RealHeaders.prototype[m];
    RealHeaders.prototype[m] = function (...args) { keep('Headers.' + m, [this, args]); return f.apply(this, args); };
  }
  window.Headers = function (...args) { keep('new Headers', args); return new RealHeaders(...args); };
  const RealRequest = window.Request;
  window.Request = function (...args) { keep('new Request', args); return new RealRequest(...args); };
  const realStringify = JSON.stringify;
  JSON.stringify = function (...args) { keep('stringify', args); return realStringify.apply(this, args); };
  const realThen = Promise.prototype.then;
  Promise.prototype.then = function (...args) { keep('then', this); return realThen.apply(this, args); };
  for (const m of ['slice', 'charCodeAt', 'substring']) {
    const f = String.prototype[m];
    String.prototype[m] = function (...args) { keep('String.' + m, [this, args]); return f.apply(this, args); };
  }
  const realPush = Array.prototype.push;
  Object.defineProperty(Array.prototype, 'push', { configurable: true, writable: true,
    value: function (...args) { return realPush.apply(this, args); } });
  Object.defineProperty(Promise.prototype, 'constructor', {
    configurable: true, get() { keep('Promise constructor', this); return Promise; } });
  const ownKeys = Reflect.ownKeys;
  window.Reflect = { apply() { keep('Reflect.apply', arguments); } };
  window.__holdsKey = (key) => {
    const visited = new Set();
    const holds = (value, depth) => {
      if (typeof value === 'string') return value.includes(key);
      if (value === null || (typeof value !== 'object' && typeof value !== 'function') || depth > 6) return false;
      if (visited.has(value)) return false;
      visited.add(value);
      if (value instanceof RealHeaders) {
        for (const [k, v] of value) if (k.includes(key) || v.includes(key)) return true;
      }
      for (const k of ownKeys(value)) {
        let v;
        try { v = Object.getOwnPropertyDescriptor(value, k).value; } catch (e) { continue; }
        if (holds(v, depth + 1)) return true;
      }
      return false;
    };
    return seen.filter((s) => holds(s.value, 0)).map((s) => s.where);
  };
})();`;

describe('the invocation key', () => {
  test('page code with traps on prototypes and globals never sees it', async (t) => {
    const { page } = await openPage(t);
    answers.versao_do_app = { status: 200, body: '"0.1.7"' };
    const result = await page.evaluate(
      async ({ traps, key }) => {
        (0, eval)(traps);
        const value = await window.__WEBSHELL__.core.invoke('versao_do_app', { a: 1 });
        const bytes = await window.__WEBSHELL__.core.invoke('imprimir_termica', new Uint8Array([1, 2]));
        await window.__WEBSHELL__.core.invoke('imprimir_termica', { dados: 'A'.repeat(1_100_000) });
        return { value, bytes, trapped: window.__seen.length > 0, holders: window.__holdsKey(key) };
      },
      { traps: TRAPS, key: KEY },
    );
    assert.deepEqual(result, { value: '0.1.7', bytes: null, trapped: true, holders: [] });
    assert.deepEqual(
      calls.map((c) => [c.command, c.key, c.type]),
      [
        ['versao_do_app', KEY, 'application/json'],
        ['imprimir_termica', KEY, 'application/octet-stream'],
        ['imprimir_termica', KEY, 'application/json'],
      ],
    );
  });

  test('nor does it through the link opener\'s click', async (t) => {
    const { context, page } = await openPage(t);
    await context.route(/^(?!http:\/\/127\.0\.0\.1).*/, (route) => route.abort());
    await page.evaluate((traps) => (0, eval)(traps), TRAPS);
    await page.click('#blank');
    await untilCalls();
    assert.deepEqual(await page.evaluate((key) => window.__holdsKey(key), KEY), []);
    assert.deepEqual(
      calls.map((c) => [c.command, c.key]),
      [['service:link-opener|open_url', KEY]],
    );
  });
});

describe('service members', () => {
  test('deepLink calls its commands and hands events to listeners until removed', async (t) => {
    const { page } = await openPage(t);
    answers['service:deep-link|launch_links'] = { status: 200, body: '["vorlix-quandor://a?ir=/app/"]' };
    const result = await page.evaluate(async () => {
      const shell = window.__WEBSHELL__;
      const current = await shell.deepLink.getCurrent();
      await shell.deepLink.isRegistered('vorlix-quandor').catch(() => {});
      const got = [];
      const stop = shell.deepLink.onOpenUrl((links) => got.push(links));
      // As the shell delivers an application event to the page.
      shell.core.__emit('deep-link://new-url', ['vorlix-quandor://b']);
      shell.core.__emit('outro-evento', ['x']);
      stop();
      shell.core.__emit('deep-link://new-url', ['vorlix-quandor://c']);
      return { current, got };
    });
    assert.deepEqual(result, { current: ['vorlix-quandor://a?ir=/app/'], got: [['vorlix-quandor://b']] });
    assert.deepEqual(
      calls.map((c) => [c.command, JSON.parse(c.body)]),
      [
        ['service:deep-link|launch_links', {}],
        ['service:deep-link|is_registered', { scheme: 'vorlix-quandor' }],
      ],
    );
  });

  test('opener sends an address, a program only when given, and a list of paths', async (t) => {
    const { page } = await openPage(t);
    await page.evaluate(async () => {
      const opener = window.__WEBSHELL__.opener;
      await opener.openUrl('https://loja.test/');
      await opener.openUrl('https://loja.test/', 'firefox');
      await opener.revealItemInDir('/home/u/a.pdf');
      await opener.revealItemInDir(['/a', '/b']);
      await opener.openPath('/home/u/a.pdf');
    });
    assert.deepEqual(
      calls.map((c) => [c.command, JSON.parse(c.body)]),
      [
        ['service:link-opener|open_url', { url: 'https://loja.test/' }],
        ['service:link-opener|open_url', { url: 'https://loja.test/', with: 'firefox' }],
        ['service:link-opener|reveal_in_folder', { paths: ['/home/u/a.pdf'] }],
        ['service:link-opener|reveal_in_folder', { paths: ['/a', '/b'] }],
        ['service:link-opener|open_path', { path: '/home/u/a.pdf' }],
      ],
    );
  });

  test('members are read-only', async (t) => {
    const { page } = await openPage(t);
    const same = await page.evaluate(() => {
      const shell = window.__WEBSHELL__;
      const { deepLink, opener } = shell;
      shell.deepLink = {};
      shell.opener = {};
      try {
        deepLink.getCurrent = null;
      } catch (e) {}
      return shell.deepLink === deepLink && shell.opener === opener && typeof deepLink.getCurrent === 'function';
    });
    assert.equal(same, true);
  });

  test('without the global page object the service scripts do nothing', async (t) => {
    const { page } = await openPage(t, ['deep_link', 'opener']);
    assert.equal(await page.evaluate(() => typeof window.__WEBSHELL__), 'undefined');
  });
});

// Stands under the shell's scripts as the engine's own fetch, so that a test
// sees each request they start at the moment they start it.
const FETCH_RECORDER = `(() => {
  const realFetch = window.fetch;
  const started = [];
  Object.defineProperty(window, '__started', { value: started });
  window.fetch = function (input) {
    started.push(String(input));
    return realFetch.apply(this, arguments);
  };
})();`;

// Settles once the click (or, for other buttons, the auxclick) on the element
// with `id` has run all its listeners, with whether its default was prevented.
const clickSettled = (page, id) =>
  page.evaluate(
    (id) =>
      new Promise((resolve) => {
        const link = document.getElementById(id).closest('a');
        const settle = (e) => setTimeout(() => resolve(e.defaultPrevented));
        link.addEventListener('click', settle, { once: true });
        link.addEventListener('auxclick', settle, { once: true });
      }),
    id,
  );

describe('link opener clicks', () => {
  const rows = [
    { name: 'new-window https link', id: 'blank', opens: 'https://loja.test/ajuda' },
    { name: 'target in capitals, mailto', id: 'blank-upper', opens: 'mailto:loja@loja.test' },
    { name: 'tel link', id: 'tel', opens: 'tel:+5511999999999' },
    { name: 'click inside the link', id: 'inner', opens: 'https://loja.test/aninhado' },
    { name: 'ctrl on a plain external link', id: 'plain-external', modifiers: ['Control'], opens: 'https://loja.test/plain' },
    { name: 'shift on a plain same-site link', id: 'plain', modifiers: ['Shift'], opens: 'ORIGIN/outra' },
    { name: 'alt is left to the engine', id: 'blank', modifiers: ['Alt'], opens: null },
    { name: 'meta is left to the engine', id: 'blank', modifiers: ['Meta'], opens: null },
    { name: 'middle button is left to the engine', id: 'blank', button: 'middle', opens: null },
    { name: 'other schemes are left to the engine', id: 'ftp', opens: null },
    { name: 'a page that handled the click itself', id: 'handled', opens: null },
  ];
  for (const row of rows) {
    test(row.name, async (t) => {
      const { context, page } = await openPage(t, undefined, { early: [FETCH_RECORDER] });
      // Nothing may leave the test: every new page or outside request is cut.
      await context.route(/^(?!http:\/\/127\.0\.0\.1).*/, (route) => route.abort());
      const prevented = clickSettled(page, row.id);
      await page.click(`#${row.id}`, { modifiers: row.modifiers ?? [], button: row.button ?? 'left', noWaitAfter: true });
      // The link opener's listener has run by now and started any request it makes.
      const wasPrevented = await prevented;
      const started = await page.evaluate(() => [...window.__started]);
      if (row.opens) {
        assert.equal(wasPrevented, true);
        assert.deepEqual(started, [`${origin}/ipc/${encodeURIComponent('service:link-opener|open_url')}`]);
        await untilCalls();
        assert.deepEqual(
          calls.map((c) => [c.command, c.key, JSON.parse(c.body)]),
          [['service:link-opener|open_url', KEY, { url: row.opens.replace('ORIGIN', origin) }]],
        );
        assert.equal(context.pages().length, 1);
        assert.equal(page.url(), `${origin}/page`);
      } else {
        assert.deepEqual(started, []);
        assert.deepEqual(calls, []);
      }
    });
  }

  test('a refused open still cancels the click', async (t) => {
    const { context, page } = await openPage(t);
    await context.route(/^(?!http:\/\/127\.0\.0\.1).*/, (route) => route.abort());
    answers['service:link-opener|open_url'] = {
      status: 400,
      body: 'Command service:link-opener|open_url not allowed by ACL',
    };
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    const prevented = clickSettled(page, 'blank');
    const finished = page.waitForEvent('requestfinished', (request) => request.url().includes('/ipc/'));
    await page.click('#blank');
    assert.equal(await prevented, true);
    await untilCalls();
    // The refusal has reached the page, and the page has run what follows it.
    await finished;
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve)));
    assert.equal(calls.length, 1);
    assert.equal(context.pages().length, 1);
    assert.equal(page.url(), `${origin}/page`);
    assert.deepEqual(errors, []);
  });
});

// Runs `script` (the body of an async function of `s`, the global page
// object) in a page and gives its result and the calls as sent: the command
// key and the JSON arguments.
async function run(t, script, arg) {
  const { page } = await openPage(t);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const result = await page.evaluate(
    ([body, a]) => new Function('s', 'arg', `return (async () => { ${body} })();`)(window.__WEBSHELL__, a),
    [script, arg],
  );
  assert.deepEqual(errors, []);
  return { result, sent: calls.map((c) => [c.command, JSON.parse(c.body)]) };
}

// A counter of resource ids for the commands that make one.
function describing(kindOf) {
  let next = 1;
  return (args) => {
    const rid = next++;
    return kindOf(args, rid);
  };
}

describe('page modules', () => {
  test('the modules are frozen and cannot be replaced', async (t) => {
    const { result } = await run(
      t,
      `const names = ['app', 'event', 'image', 'menu', 'path', 'testing', 'tray', 'units', 'webview', 'webviewWindow', 'window'];
       const before = names.map((n) => s[n]);
       for (const n of names) { s[n] = {}; try { s[n].x = 1; } catch (e) {} }
       return names.every((n, i) => s[n] === before[i] && Object.isFrozen(s[n]) && !('x' in s[n]));`,
    );
    assert.equal(result, true);
  });

  test('application information', async (t) => {
    answers['service:app|version'] = { status: 200, body: '"0.1.7"' };
    const { result, sent } = await run(
      t,
      `const version = await s.app.version();
       await s.app.name(); await s.app.shellVersion(); await s.app.identifier();
       await s.app.bundleType(); await s.app.supportsMultipleWindows();
       const got = [];
       const stop = await s.app.onEvent('app://tema', (p) => got.push(p));
       s.core.__emit('app://tema', 'escuro');
       await stop();
       s.core.__emit('app://tema', 'claro');
       return { version, got };`,
    );
    assert.deepEqual(result, { version: '0.1.7', got: ['escuro'] });
    assert.deepEqual(sent, [
      ['service:app|version', {}],
      ['service:app|name', {}],
      ['service:app|shell_version', {}],
      ['service:app|identifier', {}],
      ['service:app|bundle_type', {}],
      ['service:app|supports_multiple_windows', {}],
      ['service:app|register_listener', { event: 'app://tema', handler: 1 }],
      ['service:app|remove_listener', { event: 'app://tema', handler: 1 }],
    ]);
  });

  test('events: a listening hears the deliveries that name it and the shell own ones', async (t) => {
    let id = 6;
    answers['service:event|listen'] = () => ++id;
    const { result, sent } = await run(
      t,
      `const got = [];
       const stop = await s.event.listen('pedido', (m) => got.push(m));
       s.core.__emit('pedido', { n: 1 }, [7]);
       s.core.__emit('pedido', { n: 2 }, [99]);
       s.core.__emit('pedido', { n: 3 });
       await stop();
       await stop();
       s.core.__emit('pedido', { n: 4 }, [7]);
       const once = [];
       await s.event.once('pronto', (m) => once.push(m.payload), 'vendedor');
       s.core.__emit('pronto', 'a', [8]);
       s.core.__emit('pronto', 'b', [8]);
       // The once-listening ends itself; its unlisten call is not awaited here,
       // so the page waits until the channel has seen it (the second unlisten).
       await fetch('/arrived?command=' + encodeURIComponent('service:event|unlisten') + '&count=2');
       // A page's emission never reaches the services' own listeners.
       const links = [];
       s.deepLink.onOpenUrl((l) => links.push(l));
       s.core.__emit('deep-link://new-url', ['vorlix-quandor://falso'], [7, 8]);
       await s.event.emit('pedido', { n: 5 });
       await s.event.emit('sem-carga');
       await s.event.emitTo('vendedor', 'pedido', [1]);
       return { got, once, links };`,
    );
    assert.deepEqual(result, {
      got: [
        { event: 'pedido', id: 7, payload: { n: 1 } },
        { event: 'pedido', id: 7, payload: { n: 3 } },
      ],
      once: ['a'],
      links: [],
    });
    assert.deepEqual(sent, [
      ['service:event|listen', { event: 'pedido' }],
      ['service:event|unlisten', { event: 'pedido', id: 7 }],
      ['service:event|listen', { event: 'pronto', target: 'vendedor' }],
      ['service:event|unlisten', { event: 'pronto', id: 8 }],
      ['service:event|emit', { event: 'pedido', payload: { n: 5 } }],
      ['service:event|emit', { event: 'sem-carga' }],
      ['service:event|emit_to', { target: 'vendedor', event: 'pedido', payload: [1] }],
    ]);
  });

  test('a refused listening leaves no listener behind', async (t) => {
    answers['service:event|listen'] = { status: 400, body: 'Command listen not allowed by ACL' };
    const { result } = await run(
      t,
      `const got = [];
       const error = await s.event.listen('pedido', (m) => got.push(m)).catch((e) => e);
       s.core.__emit('pedido', 1);
       return { error, got };`,
    );
    assert.deepEqual(result, { error: 'Command listen not allowed by ACL', got: [] });
  });

  test('images travel as base64 and come back as bytes', async (t) => {
    answers['service:image|new'] = describing((args, rid) => rid + 2);
    answers['service:image|from_bytes'] = { status: 200, body: '4' };
    answers['service:image|from_path'] = { status: 200, body: '5' };
    answers['service:image|rgba'] = { status: 200, body: JSON.stringify(Buffer.from([1, 2, 3, 250]).toString('base64')) };
    answers['service:image|size'] = { status: 200, body: '{"width":1,"height":1}' };
    const { result, sent } = await run(
      t,
      `const a = await s.image.create(new Uint8Array([1, 2, 3, 4]), 1, 1);
       const big = await s.image.create(new Uint8Array(400 * 400 * 4).fill(7), 400, 400);
       const b = await s.image.fromBytes([0x89, 0x50]);
       const c = await s.image.fromPath('icons/32x32.png');
       const pixels = Array.from(await a.rgba());
       const size = await a.size();
       await a.close();
       return { rids: [a.rid, big.rid, b.rid, c.rid], pixels, size };`,
    );
    assert.deepEqual(result, { rids: [3, 4, 4, 5], pixels: [1, 2, 3, 250], size: { width: 1, height: 1 } });
    const bigSent = Buffer.from(sent[1][1].rgba, 'base64');
    assert.equal(bigSent.length, 640000);
    assert.ok(bigSent.every((b) => b === 7));
    sent[1][1].rgba = '…';
    assert.deepEqual(sent, [
      ['service:image|new', { rgba: 'AQIDBA==', width: 1, height: 1 }],
      ['service:image|new', { rgba: '…', width: 400, height: 400 }],
      ['service:image|from_bytes', { bytes: 'iVA=' }],
      ['service:image|from_path', { path: 'icons/32x32.png' }],
      ['service:image|rgba', { rid: 3 }],
      ['service:image|size', { rid: 3 }],
      ['service:resources|close', { rid: 3 }],
    ]);
  });

  test('menus: every command with its arguments, and item clicks', async (t) => {
    answers['service:menu|new'] = describing((args, rid) => ({ rid, id: args.id ?? String(rid), kind: args.kind }));
    answers['service:menu|items'] = { status: 200, body: '[{"rid":1,"id":"abrir","kind":"item"}]' };
    answers['service:menu|get'] = { status: 200, body: '{"rid":1,"id":"abrir","kind":"item"}' };
    answers['service:menu|create_default'] = { status: 200, body: '{"rid":40,"id":"40","kind":"menu"}' };
    const { result, sent } = await run(
      t,
      `const clicks = [];
       const open = await s.menu.item({ id: 'abrir', text: 'Abrir', accelerator: 'Ctrl+O', onClick: (p) => clicks.push(p) });
       const sep = await s.menu.separator();
       const sound = await s.menu.check({ text: 'Som', checked: true, enabled: false });
       const photo = await s.menu.icon({ text: 'Foto', icon: 9 });
       const more = await s.menu.submenu({ text: 'Mais', items: [sound] });
       const m = await s.menu.create({ items: [open, sep, more] });
       await m.append(photo);
       await m.prepend([sep]);
       await m.insert([open, 4], 2);
       await m.remove(open);
       const removed = await m.removeAt(0);
       const items = await m.items();
       const found = await m.get('abrir');
       await m.popup();
       await m.popup({ x: 10, y: 20 });
       await m.setAsAppMenu();
       await m.setAsWindowMenu();
       await m.setAsWindowsMenuForApp();
       await m.setAsHelpMenuForApp();
       await open.text();
       await open.setText('Abrir pedido');
       await open.isEnabled();
       await open.setEnabled(false);
       await open.setAccelerator('Ctrl+Shift+O');
       await open.setAccelerator(null);
       await sound.isChecked();
       await sound.setChecked(false);
       await photo.setIcon(null);
       await photo.setIcon({ rid: 9 });
       const standard = await s.menu.createDefault();
       s.core.__emit('menu://item-clicked', { id: 'abrir', rid: 1 });
       s.core.__emit('menu://item-clicked', { id: '3', rid: 3 });
       await open.close();
       s.core.__emit('menu://item-clicked', { id: 'abrir', rid: 1 });
       return { open: [open.rid, open.id, open.kind], removed, items: items.map((i) => i.id), found: found.rid,
                standard: standard.kind, clicks };`,
    );
    assert.deepEqual(result, {
      open: [1, 'abrir', 'item'],
      removed: null,
      items: ['abrir'],
      found: 1,
      standard: 'menu',
      clicks: [{ id: 'abrir', rid: 1 }],
    });
    const M = 'service:menu|';
    assert.deepEqual(sent, [
      [M + 'new', { kind: 'item', id: 'abrir', text: 'Abrir', accelerator: 'Ctrl+O' }],
      [M + 'new', { kind: 'separator' }],
      [M + 'new', { kind: 'check', text: 'Som', enabled: false, checked: true }],
      [M + 'new', { kind: 'icon', text: 'Foto', icon: 9 }],
      [M + 'new', { kind: 'submenu', text: 'Mais', items: [3] }],
      [M + 'new', { kind: 'menu', items: [1, 2, 5] }],
      [M + 'append', { rid: 6, items: [4] }],
      [M + 'prepend', { rid: 6, items: [2] }],
      [M + 'insert', { rid: 6, items: [1, 4], position: 2 }],
      [M + 'remove', { rid: 6, item: 1 }],
      [M + 'remove_at', { rid: 6, position: 0 }],
      [M + 'items', { rid: 6 }],
      [M + 'get', { rid: 6, id: 'abrir' }],
      [M + 'popup', { rid: 6 }],
      [M + 'popup', { rid: 6, at: { x: 10, y: 20 } }],
      [M + 'set_as_app_menu', { rid: 6 }],
      [M + 'set_as_window_menu', { rid: 6 }],
      [M + 'set_as_windows_menu_for_app', { rid: 6 }],
      [M + 'set_as_help_menu_for_app', { rid: 6 }],
      [M + 'text', { rid: 1 }],
      [M + 'set_text', { rid: 1, text: 'Abrir pedido' }],
      [M + 'is_enabled', { rid: 1 }],
      [M + 'set_enabled', { rid: 1, enabled: false }],
      [M + 'set_accelerator', { rid: 1, accelerator: 'Ctrl+Shift+O' }],
      [M + 'set_accelerator', { rid: 1, accelerator: null }],
      [M + 'is_checked', { rid: 3 }],
      [M + 'set_checked', { rid: 3, checked: false }],
      [M + 'set_icon', { rid: 4, icon: null }],
      [M + 'set_icon', { rid: 4, icon: 9 }],
      [M + 'create_default', {}],
      ['service:resources|close', { rid: 1 }],
    ]);
  });

  test('paths', async (t) => {
    const { sent } = await run(
      t,
      `await s.path.resolveDirectory('app_data');
       await s.path.resolveDirectory('app_cache', 'imagens/a.png');
       await s.path.resolve('a', '../b', 'c');
       await s.path.normalize('/a//b/../c');
       await s.path.join('a', 'b');
       await s.path.dirname('/a/b.txt');
       await s.path.extname('b.txt');
       await s.path.basename('/a/b.txt');
       await s.path.basename('/a/b.txt', '.txt');
       await s.path.isAbsolute('a');`,
    );
    const P = 'service:path|';
    assert.deepEqual(sent, [
      [P + 'resolve_directory', { directory: 'app_data' }],
      [P + 'resolve_directory', { directory: 'app_cache', path: 'imagens/a.png' }],
      [P + 'resolve', { paths: ['a', '../b', 'c'] }],
      [P + 'normalize', { path: '/a//b/../c' }],
      [P + 'join', { paths: ['a', 'b'] }],
      [P + 'dirname', { path: '/a/b.txt' }],
      [P + 'extname', { path: 'b.txt' }],
      [P + 'basename', { path: '/a/b.txt' }],
      [P + 'basename', { path: '/a/b.txt', ext: '.txt' }],
      [P + 'is_absolute', { path: 'a' }],
    ]);
  });

  test('status-bar icons: every command, and clicks by icon', async (t) => {
    answers['service:tray|new'] = { status: 200, body: '{"rid":11,"id":"loja"}' };
    answers['service:tray|get_by_id'] = (args) => (args.id === 'loja' ? { rid: 11, id: 'loja' } : null);
    const { result, sent } = await run(
      t,
      `const clicks = [];
       const icon = await s.tray.create({ id: 'loja', icon: 9, menu: { rid: 6 }, tooltip: 'Pedidos', title: 'Caixa',
         visible: true, showMenuOnLeftClick: false, iconAsTemplate: false, tempDirPath: '/tmp/x',
         onClick: (p) => clicks.push(p.button) });
       await icon.setIcon({ rid: 9 });
       await icon.setIcon(null);
       await icon.setMenu(6);
       await icon.setMenu(null);
       await icon.setTooltip('2 pedidos');
       await icon.setTitle(null);
       await icon.setVisible(false);
       await icon.setTempDirPath('/tmp/y');
       await icon.setIconAsTemplate(true);
       await icon.setIconWithTemplate(9, true);
       await icon.setShowMenuOnLeftClick(true);
       const same = await s.tray.getById('loja');
       const none = await s.tray.getById('outro');
       await s.tray.removeById('loja');
       s.core.__emit('tray://click', { id: 'loja', rid: 11, button: 'left', position: { x: 1, y: 2 } });
       s.core.__emit('tray://click', { id: 'outro', rid: 12, button: 'right', position: { x: 1, y: 2 } });
       await icon.close();
       s.core.__emit('tray://click', { id: 'loja', rid: 11, button: 'middle', position: { x: 1, y: 2 } });
       return { icon: [icon.rid, icon.id], same: same.rid, none, clicks };`,
    );
    assert.deepEqual(result, { icon: [11, 'loja'], same: 11, none: null, clicks: ['left'] });
    const T = 'service:tray|';
    assert.deepEqual(sent, [
      [
        T + 'new',
        {
          id: 'loja',
          tooltip: 'Pedidos',
          title: 'Caixa',
          visible: true,
          show_menu_on_left_click: false,
          icon_as_template: false,
          temp_dir_path: '/tmp/x',
          icon: 9,
          menu: 6,
        },
      ],
      [T + 'set_icon', { icon: 9, rid: 11 }],
      [T + 'set_icon', { icon: null, rid: 11 }],
      [T + 'set_menu', { menu: 6, rid: 11 }],
      [T + 'set_menu', { menu: null, rid: 11 }],
      [T + 'set_tooltip', { tooltip: '2 pedidos', rid: 11 }],
      [T + 'set_title', { title: null, rid: 11 }],
      [T + 'set_visible', { visible: false, rid: 11 }],
      [T + 'set_temp_dir_path', { path: '/tmp/y', rid: 11 }],
      [T + 'set_icon_as_template', { template: true, rid: 11 }],
      [T + 'set_icon_with_template', { icon: 9, template: true, rid: 11 }],
      [T + 'set_show_menu_on_left_click', { show: true, rid: 11 }],
      [T + 'get_by_id', { id: 'loja' }],
      [T + 'get_by_id', { id: 'outro' }],
      [T + 'remove_by_id', { id: 'loja' }],
      ['service:resources|close', { rid: 11 }],
    ]);
  });

  test('web views and web-view windows', async (t) => {
    answers['service:webview|get_all_webviews'] = {
      status: 200,
      body: '[{"label":"main","window":"main"},{"label":"painel","window":"vendedor"}]',
    };
    const { result, sent } = await run(
      t,
      `await s.webview.all();
       await s.webview.position();
       await s.webview.size('main');
       await s.webview.toggleDevtools();
       const windows = await s.webviewWindow.all();
       await windows[0].position();
       await windows[0].size();
       await s.webviewWindow.get('vendedor').toggleDevtools();
       return windows.map((w) => w.label);`,
    );
    assert.deepEqual(result, ['main']);
    const W = 'service:webview|';
    assert.deepEqual(sent, [
      [W + 'get_all_webviews', {}],
      [W + 'webview_position', {}],
      [W + 'webview_size', { label: 'main' }],
      [W + 'internal_toggle_devtools', {}],
      [W + 'get_all_webviews', {}],
      [W + 'webview_position', { label: 'main' }],
      [W + 'webview_size', { label: 'main' }],
      [W + 'internal_toggle_devtools', { label: 'vendedor' }],
    ]);
  });

  test('windows: the 28 commands', async (t) => {
    answers['service:window|title'] = { status: 200, body: '"Vorlix App Quandor 0.1.7"' };
    const queries = [
      ['scaleFactor', 'scale_factor'],
      ['innerPosition', 'inner_position'],
      ['outerPosition', 'outer_position'],
      ['innerSize', 'inner_size'],
      ['outerSize', 'outer_size'],
      ['isFullscreen', 'is_fullscreen'],
      ['isMinimized', 'is_minimized'],
      ['isMaximized', 'is_maximized'],
      ['isFocused', 'is_focused'],
      ['isDecorated', 'is_decorated'],
      ['isResizable', 'is_resizable'],
      ['isMaximizable', 'is_maximizable'],
      ['isMinimizable', 'is_minimizable'],
      ['isClosable', 'is_closable'],
      ['isVisible', 'is_visible'],
      ['isEnabled', 'is_enabled'],
      ['title', 'title'],
      ['currentMonitor', 'current_monitor'],
      ['theme', 'theme'],
      ['isAlwaysOnTop', 'is_always_on_top'],
      ['activityName', 'activity_name'],
      ['sceneIdentifier', 'scene_identifier'],
      ['toggleMaximize', 'internal_toggle_maximize'],
    ];
    const { result, sent } = await run(
      t,
      `const title = await s.window.title();
       for (const [name] of arg) { await s.window[name](); await s.window[name]('vendedor'); }
       await s.window.all();
       await s.window.primaryMonitor();
       await s.window.monitors();
       await s.window.monitorAt(100, 200);
       await s.window.cursorPosition();
       return title;`,
      queries,
    );
    assert.equal(result, 'Vorlix App Quandor 0.1.7');
    const W = 'service:window|';
    const expected = [[W + 'title', {}]];
    for (const [, command] of queries) {
      expected.push([W + command, {}], [W + command, { label: 'vendedor' }]);
    }
    expected.push(
      [W + 'get_all_windows', {}],
      [W + 'primary_monitor', {}],
      [W + 'available_monitors', {}],
      [W + 'monitor_from_point', { x: 100, y: 200 }],
      [W + 'cursor_position', {}],
    );
    assert.deepEqual(sent, expected);
    assert.equal(new Set(sent.map((c) => c[0])).size, 28);
  });

  test('screen units convert without asking the shell', async (t) => {
    const { result, sent } = await run(
      t,
      `const u = s.units;
       const bad = [];
       for (const f of [() => u.toPhysical({ x: 1, y: 2 }, 0), () => u.toLogical({ a: 1 }, 2), () => u.toPhysical(null, 1)]) {
         try { f(); bad.push('accepted'); } catch (e) { bad.push(e.name); }
       }
       return {
         physicalSize: u.toPhysical(u.size(800, 600), 1.25),
         physicalPosition: u.toPhysical(u.position(10.3, -4), 2),
         logicalSize: u.toLogical({ width: 1000, height: 750 }, 1.25),
         logicalPosition: u.toLogical({ x: 3, y: 5 }, 2),
         rounded: u.toPhysical({ width: 1.5, height: 2.4 }, 1),
         bad,
       };`,
    );
    assert.deepEqual(result, {
      physicalSize: { width: 1000, height: 750 },
      physicalPosition: { x: 21, y: -8 },
      logicalSize: { width: 800, height: 600 },
      logicalPosition: { x: 1.5, y: 2.5 },
      rounded: { width: 2, height: 2 },
      bad: ['TypeError', 'TypeError', 'TypeError'],
    });
    assert.deepEqual(sent, []);
  });

  test('test doubles stand in for the shell and its event delivery', async (t) => {
    const { result, sent } = await run(
      t,
      `const seen = [];
       s.testing.replaceInvoke((cmd, args) => {
         seen.push([cmd, args]);
         if (cmd === 'service:window|title') return 'Janela de teste';
         if (cmd === 'service:event|listen') return Promise.resolve(41);
         if (cmd === 'service:app|name') throw 'recusado';
         return null;
       });
       const replaced = s.testing.isReplaced();
       const title = await s.window.title();
       const got = [];
       await s.event.listen('x', (m) => got.push(m.payload));
       s.testing.deliver('x', 'p1', [41]);
       s.testing.deliver('x', 'p2', [40]);
       s.testing.deliver('x', 'p3');
       const refused = await s.app.name().catch((e) => e);
       // core.invoke keeps going to the shell.
       await s.core.invoke('service:app|version', {});
       let notAFunction = null;
       try { s.testing.replaceInvoke('x'); } catch (e) { notAFunction = e.name; }
       s.testing.restore();
       await s.window.title();
       return { replaced, title, got, refused, seen, notAFunction, after: s.testing.isReplaced() };`,
    );
    assert.deepEqual(result, {
      replaced: true,
      title: 'Janela de teste',
      got: ['p1', 'p3'],
      refused: 'recusado',
      seen: [
        ['service:window|title', {}],
        ['service:event|listen', { event: 'x' }],
        ['service:app|name', {}],
      ],
      notAFunction: 'TypeError',
      after: false,
    });
    assert.deepEqual(sent, [
      ['service:app|version', {}],
      ['service:window|title', {}],
    ]);
  });
});
