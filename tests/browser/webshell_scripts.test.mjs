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

const source = (name) => readFileSync(path.join(SCRIPTS, `${name}.js`), 'utf8');
const fill = (text, base) =>
  text.replaceAll('__WEBSHELL_INVOKE_KEY__', KEY).replaceAll('__WEBSHELL_CHANNEL_BASE__', base);

let browser;
let server;
let origin;
// Calls that reached the stand-in channel, and how it answers them.
let calls;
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
        const body = Buffer.concat(chunks);
        calls.push({
          command,
          key: request.headers['webshell-invoke-key'],
          type: request.headers['content-type'],
          body,
        });
        const answer = answers[command] ?? { status: 200, body: 'null' };
        response.writeHead(answer.status, {
          'content-type': answer.status === 200 ? 'application/json' : 'text/plain; charset=utf-8',
        });
        response.end(answer.body);
      });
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
  answers = {};
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A web view of the shell: the click script first, then the page API scripts.
async function openPage(t, names = ['opener_click', 'core', 'deep_link', 'opener']) {
  const context = await browser.newContext();
  t.after(() => context.close());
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
    assert.deepEqual(facts, { same: true, enumerable: false, invokeIntact: true, members: ['core', 'deepLink', 'opener'] });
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
      const { context, page } = await openPage(t);
      // Nothing may leave the test: every new page or outside request is cut.
      await context.route(/^(?!http:\/\/127\.0\.0\.1).*/, (route) => route.abort());
      const prevented = page.evaluate(
        (id) =>
          new Promise((resolve) => {
            const target = document.getElementById(id);
            const link = target.closest('a');
            link.addEventListener('click', (e) => setTimeout(() => resolve(e.defaultPrevented)), { once: true });
          }),
        row.id,
      );
      // A middle click fires no click event at all, so this may never settle.
      prevented.catch(() => {});
      await page.click(`#${row.id}`, { modifiers: row.modifiers ?? [], button: row.button ?? 'left', noWaitAfter: true });
      if (row.opens) {
        assert.equal(await prevented, true);
        await sleep(100);
        assert.deepEqual(
          calls.map((c) => [c.command, c.key, JSON.parse(c.body)]),
          [['service:link-opener|open_url', KEY, { url: row.opens.replace('ORIGIN', origin) }]],
        );
        assert.equal(context.pages().length, 1);
        assert.equal(page.url(), `${origin}/page`);
      } else {
        await sleep(100);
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
    await page.click('#blank');
    await sleep(150);
    assert.equal(calls.length, 1);
    assert.equal(context.pages().length, 1);
    assert.equal(page.url(), `${origin}/page`);
    assert.deepEqual(errors, []);
  });
});
