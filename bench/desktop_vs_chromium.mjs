#!/usr/bin/env node
// Whole-process cost of the desktop program beside Chromium showing the same built interface:
// idle CPU with the window shown (just opened, then left alone) and hidden, PSS and RSS of each
// process tree once settled, and the time from launch to the first contentful paint, all on the
// sign-in screen; then idle CPU with the timer screen shown, signed in as the dev service's default
// user with no timer running. Both run under one private X server, one after the other, several
// times each; medians and ratios are printed at the end.
//
//   bench/desktop-vs-chromium [--runs N] [--idle SECONDS] [--settle SECONDS] [--json FILE]
//
// Needs a release build (build/release), the built interface (ui/dist), Xvfb, WebKitWebDriver,
// Debian's Chromium, xdotool, dbus-run-session and gnome-keyring (scripts/with-keyring);
// bench/desktop-vs-chromium (the wrapper) builds what is missing.
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { cpSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync }
  from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { createRequire } from 'node:module';

const root = resolve(new URL('..', import.meta.url).pathname);
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const runs = Number(option('--runs', '3'));
const idleSeconds = Number(option('--idle', '30'));
const settleSeconds = Number(option('--settle', '10'));
const jsonOut = option('--json', '');

const program = join(root, 'build/release/src/main/trellion');
const devservice = join(root, 'build/release/devservice/trellion-devservice');
const dist = join(root, 'dist');
const chromium = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
const kWidth = 420;
const kHeight = 640;
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

for (const [what, path] of [['program', program], ['dev service', devservice], ['built interface', join(dist, 'index.html')]])
  if (!existsSync(path)) throw new Error(`${what} not found at ${path}: run bench/desktop-vs-chromium`);

// ---- processes ----------------------------------------------------------------------------------

function children() {
  const byParent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!byParent.has(parent)) byParent.set(parent, []);
      byParent.get(parent).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return byParent;
}

function tree(pid) {
  const byParent = children();
  const all = [];
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    all.push(p);
    todo.push(...(byParent.get(p) ?? []));
  }
  return all;
}

// CPU seconds (user + system) of every process of the tree; processes that ended are not counted.
function cpuSeconds(pids) {
  let ticks = 0;
  for (const p of pids) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone meanwhile
    }
  }
  return ticks / ticksPerSecond;
}

function memory(pids) {
  let pss = 0;
  let rss = 0;
  for (const p of pids) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return { pssMB: pss / 1024, rssMB: rss / 1024 };
}

async function idleCpu(pid, seconds) {
  const pids = tree(pid);
  const before = cpuSeconds(pids);
  await sleep(seconds * 1000);
  const after = cpuSeconds(tree(pid).filter((p) => pids.includes(p)));
  return (100 * (after - before)) / seconds;
}

function stopTree(pid) {
  for (const p of tree(pid).reverse()) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

async function waitFor(what, probe, limitMs = 20000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== null && value !== false) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function xdotool(display, ...argv) {
  try {
    return execFileSync('xdotool', argv, { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  } catch {
    return '';
  }
}

const visibleWindows = (display, pid) =>
  xdotool(display, 'search', '--onlyvisible', '--pid', String(pid), '')
    .split('\n')
    .filter(Boolean);

// ---- the page for Chromium ----------------------------------------------------------------------

// Chromium has no native side: a small bridge answers the page like a program nobody signed in to.
const kBridge = `<script>
window.__TRELLION_BRIDGE__ = {
  label: 'main',
  invoke(cmd) {
    const answers = { app_environment: { name: 'dev', wsBase: '', updates: false }, get_platform: 'linux',
                      peek_window_behind: null, sync_running_timer: { running: null, holding: false, needsNotice: false } };
    return Promise.resolve(cmd in answers ? answers[cmd] : null);
  },
  listen() { return () => {}; },
  emit() { return Promise.resolve(); },
};
</script>`;

// Signed in, the bridge also says who is signed in, keeps the page's key-value records in memory and
// hands service calls to this script's server, which adds the token and passes them on to the dev
// service (the page's origin is not the service's). The live channel goes to the service directly.
function signedInBridge(user, wsBase) {
  return `<script>
(() => {
  const answers = { app_environment: { name: 'dev', wsBase: ${JSON.stringify(wsBase)}, updates: false },
                    get_platform: 'linux', auth_session: ${JSON.stringify(user)}, peek_window_behind: null,
                    sync_running_timer: { running: null, holding: false, needsNotice: false } };
  const kv = new Map();
  window.__TRELLION_BRIDGE__ = {
    label: 'main',
    invoke(cmd, args = {}) {
      if (cmd === 'api_request')
        return fetch('/__api', { method: 'POST', body: JSON.stringify(args) })
          .then((r) => (r.ok ? r.json() : Promise.reject('Could not reach Trellion.')));
      if (cmd === 'kv_read') return Promise.resolve(kv.get(args.key) ?? null);
      if (cmd === 'kv_write') kv.set(args.key, String(args.value ?? ''));
      return Promise.resolve(cmd in answers ? answers[cmd] : null);
    },
    listen() { return () => {}; },
    emit() { return Promise.resolve(); },
  };
})();
</script>`;
}

const kTypes = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
                 '.woff2': 'font/woff2', '.svg': 'image/svg+xml', '.json': 'application/json' };

// A service call from the signed-in page: {method, path, body} in, {status, body} out, as the
// program's own `api_request` answers.
async function forward(req, res, api) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  let call;
  try {
    call = JSON.parse(Buffer.concat(chunks).toString());
  } catch {
    return res.writeHead(400).end();
  }
  const { method, path, body } = call;
  if (typeof method !== 'string' || typeof path !== 'string' || !path.startsWith('/') || path.startsWith('//') ||
      path.includes('..'))
    return res.writeHead(400).end();
  const headers = { Accept: 'application/json', Authorization: `Bearer ${api.token}` };
  if (body !== undefined && body !== null) headers['Content-Type'] = 'application/json';
  try {
    const answer = await fetch(api.base + path, { method, headers,
                                                  body: headers['Content-Type'] ? JSON.stringify(body) : undefined });
    const text = await answer.text();
    res.writeHead(200, { 'Content-Type': 'application/json' })
      .end(JSON.stringify({ status: answer.status, body: text }));
  } catch {
    res.writeHead(502).end();
  }
}

// Serves the built interface with `bridge` injected into index.html; with `api`, also the service calls.
function serveDist(bridge, api = null) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname));
    if (api && path === '/__api' && req.method === 'POST') return void forward(req, res, api);
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist)) return res.writeHead(403).end();
    try {
      let body = readFileSync(file);
      if (file.endsWith('index.html')) body = body.toString().replace('<head>', `<head>${bridge}`);
      res.writeHead(200, { 'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// ---- one X server, one dev service ----------------------------------------------------------------

async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'],
                     { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let text = '';
  xvfb.stdio[3].on('data', (d) => (text += d));
  const display = await waitFor('Xvfb', () => (text.includes('\n') ? `:${text.trim()}` : null));
  // A window manager is not needed: both programs map their own windows.
  return { display, stop: () => xvfb.kill() };
}

function removeHome(home) {
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch {
    // a straggler still writing its cache; the folder is in /tmp
  }
}

function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'bench-home-'));
  return {
    home,
    env: { HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'),
           XDG_CACHE_HOME: join(home, 'cache'), XDG_RUNTIME_DIR: home },
  };
}

// A copy of `from` (a signed-in home) for one run, so every run starts from the same state.
function copyHome(from) {
  const copy = freshHome();
  // Sockets and pipes the signed-in run left behind cannot be copied and are not state.
  const kept = (path) => {
    const s = lstatSync(path);
    return s.isFile() || s.isDirectory() || s.isSymbolicLink();
  };
  cpSync(from, copy.home, { recursive: true, filter: kept });
  return copy;
}

// A private D-Bus session whose Secret Service is a fresh gnome-keyring (scripts/with-keyring), so the
// token of the signed-in runs never reaches the user's own keyring. It lasts until `stop`.
async function startKeyring() {
  const child = spawn(join(root, 'scripts/with-keyring'),
                      ['bash', '-c', 'printf "%s\\n" "$DBUS_SESSION_BUS_ADDRESS"; read -r _'],
                      { stdio: ['pipe', 'pipe', 'ignore'] });
  const ended = new Promise((done) => child.once('exit', done));
  // Closing its input ends the session, and with it the keyring and its folder.
  const stop = () => (child.stdin.end(), ended);
  let text = '';
  child.stdout.on('data', (d) => (text += d));
  const address = await waitFor('a private Secret Service', () => (text.includes('\n') ? text.trim() : null))
    .catch(async (err) => {
      await stop();
      throw err;
    });
  return { env: { DBUS_SESSION_BUS_ADDRESS: address }, stop };
}

// ---- measurements ---------------------------------------------------------------------------------

// One side started and left alone. `signedIn` ({home(), env}) starts it signed in, on the timer
// screen, and measures the shown window only.
async function measureIdle(kind, display, pageUrl, signedIn = null) {
  const { home, env } = signedIn ? signedIn.home() : freshHome();
  const base = { ...process.env, ...env, ...signedIn?.env, DISPLAY: display, GDK_BACKEND: 'x11' };
  delete base.WAYLAND_DISPLAY;
  const child =
    kind === 'program'
      ? spawn(program, [], { env: base, stdio: 'ignore' })
      : spawn(chromium, [...chromiumFlags(home), `--app=${pageUrl}`], { env: base, stdio: 'ignore' });
  try {
    await waitFor('a window', () => visibleWindows(display, child.pid).length > 0);
    await sleep(settleSeconds * 1000);
    // Just opened, then the same window left alone for another stretch (the page's decorative motion
    // rests once its window has been without the focus for a while).
    const shown = await idleCpu(child.pid, idleSeconds);
    const mem = signedIn ? null : memory(tree(child.pid));
    const resting = await idleCpu(child.pid, idleSeconds);
    if (signedIn) return { timerShown: shown, timerResting: resting };
    let hidden = null;
    if (kind === 'program') {
      for (const w of visibleWindows(display, child.pid)) xdotool(display, 'windowunmap', w);
      await sleep(2000);
      hidden = await idleCpu(child.pid, idleSeconds);
    }
    return { shown, resting, hidden, ...mem };
  } finally {
    stopTree(child.pid);
    await sleep(500);
    removeHome(home);
  }
}

function chromiumFlags(home) {
  // What this machine needs to run Chromium at all (root, no network), nothing that tunes its cost.
  return ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update',
          '--disable-sync', '--disable-quic', `--user-data-dir=${join(home, 'chromium')}`,
          `--window-size=${kWidth},${kHeight}`];
}

// WebKitWebDriver on a free port. `open` starts the program under automation and answers a function
// that sends commands to that session.
async function startWebDriver(env) {
  const port = 20000 + Math.floor(Math.random() * 20000);
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const res = await fetch(url + path, { method, headers: { 'Content-Type': 'application/json' },
                                          body: body === undefined ? undefined : JSON.stringify(body) });
    return res.json();
  };
  try {
    await waitFor('WebKitWebDriver', () => fetch(`${url}/status`).then((r) => r.ok, () => false));
  } catch (err) {
    stopTree(driver.pid);
    throw err;
  }
  return {
    async open() {
      const session = await call('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
      });
      const id = session.value?.sessionId;
      if (!id) throw new Error(`no session: ${JSON.stringify(session)}`);
      return (method, path, body) => call(method, `/session/${id}${path}`, body);
    },
    stop: () => stopTree(driver.pid),
  };
}

const kFcpScript =
  "const e = performance.getEntriesByName('first-contentful-paint')[0]; return e ? performance.timeOrigin + e.startTime : null;";

async function programFcp(display) {
  const { home, env } = freshHome();
  const base = { ...process.env, ...env, DISPLAY: display, GDK_BACKEND: 'x11' };
  const driver = await startWebDriver(base);
  try {
    const launched = Date.now();
    const session = await driver.open();
    const painted = await waitFor('first contentful paint', async () =>
      (await session('POST', '/execute/sync', { script: kFcpScript, args: [] })).value);
    await session('DELETE', '');
    return painted - launched;
  } finally {
    driver.stop();
    await sleep(500);
    removeHome(home);
  }
}

const kElement = 'element-6066-11e4-a52e-4f735466cecf';
const kUserEmail = 'mara.lindqvist@trellion.test';

// Signs the program in once, through the browser as a user does, and answers the home and the
// Secret Service that every timer-screen run then starts from (signed in, the program opens on the
// timer screen by itself). The stand-in browser first on the PATH only writes the address down; this
// script follows it to the service's sign-in page, whose redirect lands on the program's listener.
async function signInProgram(display, keyring) {
  const { home, env } = freshHome();
  const bin = join(home, 'bin');
  mkdirSync(bin);
  const opened = join(home, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const base = { ...process.env, ...env, ...keyring.env, PATH: `${bin}:${process.env.PATH}`, DISPLAY: display,
                 GDK_BACKEND: 'x11' };
  const driver = await startWebDriver(base);
  let signedIn = false;
  try {
    const session = await driver.open();
    const shown = (xpath) => waitFor(xpath, async () => {
      const id = (await session('POST', '/element', { using: 'xpath', value: xpath })).value?.[kElement];
      return id && (await session('GET', `/element/${id}/displayed`)).value === true ? id : null;
    }, 30000);
    const email = await shown("//input[@id='tl-sign-in-email']");
    // Enter sends the form, as Continue does.
    await waitFor('the e-mail typed', async () =>
      (await session('POST', `/element/${email}/value`, { text: `${kUserEmail}\uE007` })).value === null);
    const address = await waitFor('the sign-in address', () =>
      (existsSync(opened) && readFileSync(opened, 'utf8').split('\n')[0]) || null);
    const page = await fetch(address, { redirect: 'manual' });
    const listener = page.headers.get('location');
    if (page.status !== 302 || !listener) throw new Error(`the sign-in page did not redirect: ${address}`);
    const callback = await fetch(listener);
    if (!callback.ok) throw new Error(`the program's listener did not take the code: ${callback.status}`);
    await shown("//*[@data-screen='timer']");
    await sleep(2000); // what the timer screen writes on its first showing
    await session('DELETE', '');
    signedIn = true;
  } finally {
    driver.stop();
    await sleep(500);
    if (!signedIn) removeHome(home);
  }
  rmSync(bin, { recursive: true, force: true });
  rmSync(opened, { force: true });
  return { home: () => copyHome(home), env: keyring.env, dispose: () => removeHome(home) };
}

async function chromiumFcp(display, pageUrl) {
  const require = createRequire(join(root, 'ui/package.json'));
  const { chromium: pw } = require('playwright-core');
  const { home, env } = freshHome();
  const base = { ...process.env, ...env, DISPLAY: display };
  const launched = Date.now();
  const child = spawn(chromium, [...chromiumFlags(home), '--remote-debugging-port=0', `--app=${pageUrl}`],
                      { env: base, stdio: 'ignore' });
  try {
    const portFile = join(home, 'chromium', 'DevToolsActivePort');
    const port = await waitFor('the debugging port', () =>
      existsSync(portFile) ? readFileSync(portFile, 'utf8').split('\n')[0] || null : null);
    const browser = await pw.connectOverCDP(`http://127.0.0.1:${port}`);
    const page = await waitFor('the page', () => browser.contexts().flatMap((c) => c.pages())
      .find((p) => p.url().startsWith(pageUrl)));
    const painted = await waitFor('first contentful paint', () => page.evaluate(new Function(kFcpScript)));
    await browser.close().catch(() => {});
    return painted - launched;
  } finally {
    stopTree(child.pid);
    await sleep(500);
    removeHome(home);
  }
}

// ---- the run --------------------------------------------------------------------------------------

const median = (xs) => {
  const s = xs.filter((x) => x !== null && Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return null;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The dev service this build talks to, started here: if another one already holds the port, the
// runs would land on it, so that is an error.
async function startService() {
  const port = (/^TRELLION_DEV_PORT:STRING=(\d+)/m.exec(readFileSync(join(root, 'build/release/CMakeCache.txt'), 'utf8')) ?? [])[1] ?? '47615';
  const child = spawn(devservice, ['--port', port], { stdio: ['ignore', 'pipe', 'ignore'] });
  let text = '';
  child.stdout.on('data', (d) => (text += d));
  const origin = `http://127.0.0.1:${port}`;
  await waitFor(`the dev service on ${origin} (is the port taken?)`,
                () => child.exitCode === null && text.includes(origin), 10000)
    .catch((err) => {
      child.kill();
      throw err;
    });
  const control = async (method, path, body) => {
    const res = await fetch(`${origin}/__control${path}`, {
      method, headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`dev service: ${method} ${path}: ${res.status}`);
    return (await res.json()).data;
  };
  return { origin, port, control, stop: () => child.kill() };
}

// How often the service was asked for the caller's workspaces since it last forgot its requests: the
// timer screen asks, the sign-in screen cannot (it has no token).
async function signedInRequests(service) {
  return (await service.control('GET', '/requests?method=GET&path=/api/workspaces')).length;
}

const x = await startXvfb();
const cleanup = [() => x.stop()]; // last in, first out
const results = { program: [], chromium: [] };
try {
  const server = await serveDist(kBridge);
  cleanup.unshift(() => server.close());
  const pageUrl = `http://127.0.0.1:${server.address().port}/index.html`;
  const service = await startService();
  cleanup.unshift(() => service.stop());
  // Chromium's page signs in as the same user with a token from the control interface.
  const issued = await service.control('POST', '/tokens', { userId: 'u_mara' });
  const timerServer = await serveDist(signedInBridge(issued.user, `ws://127.0.0.1:${service.port}`),
                                      { base: `${service.origin}/api`, token: issued.token });
  cleanup.unshift(() => timerServer.close());
  const timerPageUrl = `http://127.0.0.1:${timerServer.address().port}/index.html`;
  const keyring = await startKeyring();
  cleanup.unshift(() => keyring.stop());
  const signedIn = { program: await signInProgram(x.display, keyring), chromium: { home: freshHome } };
  cleanup.unshift(() => signedIn.program.dispose());
  for (let i = 0; i < runs; ++i) {
    for (const kind of ['program', 'chromium']) {
      const idle = await measureIdle(kind, x.display, pageUrl);
      const fcp = kind === 'program' ? await programFcp(x.display) : await chromiumFcp(x.display, pageUrl);
      await service.control('DELETE', '/requests');
      const timer = await measureIdle(kind, x.display, timerPageUrl, signedIn[kind]);
      if (!(await signedInRequests(service))) throw new Error(`${kind} did not come up signed in`);
      results[kind].push({ ...idle, fcpMs: fcp, ...timer });
      console.error(`run ${i + 1}/${runs} ${kind}: ${JSON.stringify(results[kind].at(-1))}`);
    }
  }
} finally {
  for (const step of cleanup) await step();
}

const rows = [
  ['idle CPU, window shown, just opened (% of a core)', 'shown'],
  ['idle CPU, window shown, left alone (% of a core)', 'resting'],
  ['idle CPU, window hidden (% of a core)', 'hidden'],
  ['PSS after settling (MB)', 'pssMB'],
  ['RSS after settling (MB)', 'rssMB'],
  ['launch to first contentful paint (ms)', 'fcpMs'],
  ['idle CPU, timer screen shown, just opened (% of a core)', 'timerShown'],
  ['idle CPU, timer screen shown, left alone (% of a core)', 'timerResting'],
];
const fmt = (v) => (v === null ? '–' : v >= 100 ? v.toFixed(0) : v.toFixed(2));
console.log(`\nmedians of ${runs} runs, ${idleSeconds} s idle windows, ${settleSeconds} s settle; sign-in screen ` +
            `unless said; timer screen: signed in as ${kUserEmail}, no timer running\n`);
console.log('| figure (whole process tree) | this program | Chromium | ratio |');
console.log('|---|---|---|---|');
const summary = {};
for (const [label, key] of rows) {
  const a = median(results.program.map((r) => r[key]));
  const b = median(results.chromium.map((r) => r[key]));
  summary[key] = { program: a, chromium: b, ratio: a !== null && b ? a / b : null };
  console.log(`| ${label} | ${fmt(a)} | ${fmt(b)} | ${a !== null && b ? (a / b).toFixed(2) + '×' : '–'} |`);
}
if (jsonOut) writeFileSync(jsonOut, JSON.stringify({ runs: results, summary }, null, 2));
