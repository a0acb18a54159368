#!/usr/bin/env node
// Whole-process cost of the desktop program beside Chromium showing the same built interface:
// idle CPU with the window shown and hidden, PSS and RSS of each process tree once settled, and the
// time from launch to the first contentful paint. Both run under one private X server, one after the
// other, several times each; medians and ratios are printed at the end.
//
//   bench/desktop-vs-chromium [--runs N] [--idle SECONDS] [--settle SECONDS] [--json FILE]
//
// Needs a release build (build/release), the built interface (ui/dist), Xvfb, WebKitWebDriver,
// Debian's Chromium and xdotool; bench/desktop-vs-chromium (the wrapper) builds what is missing.
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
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

const kTypes = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
                 '.woff2': 'font/woff2', '.svg': 'image/svg+xml', '.json': 'application/json' };

function serveDist() {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname));
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist)) return res.writeHead(403).end();
    try {
      let body = readFileSync(file);
      if (file.endsWith('index.html')) body = body.toString().replace('<head>', `<head>${kBridge}`);
      res.writeHead(200, { 'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// ---- one X server, one dev service ----------------------------------------------------------------

async function startXvfb() {
  const dir = mkdtempSync(join(tmpdir(), 'bench-x-'));
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'],
                     { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let text = '';
  xvfb.stdio[3].on('data', (d) => (text += d));
  const display = await waitFor('Xvfb', () => (text.includes('\n') ? `:${text.trim()}` : null));
  // A window manager is not needed: both programs map their own windows.
  return { display, stop: () => { xvfb.kill(); rmSync(dir, { recursive: true, force: true }); } };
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

// ---- measurements ---------------------------------------------------------------------------------

async function measureIdle(kind, display, pageUrl) {
  const { home, env } = freshHome();
  const base = { ...process.env, ...env, DISPLAY: display, GDK_BACKEND: 'x11' };
  delete base.WAYLAND_DISPLAY;
  const child =
    kind === 'program'
      ? spawn(program, [], { env: base, stdio: 'ignore' })
      : spawn(chromium, [...chromiumFlags(home), `--app=${pageUrl}`], { env: base, stdio: 'ignore' });
  try {
    await waitFor('a window', () => visibleWindows(display, child.pid).length > 0);
    await sleep(settleSeconds * 1000);
    const shown = await idleCpu(child.pid, idleSeconds);
    const mem = memory(tree(child.pid));
    let hidden = null;
    if (kind === 'program') {
      for (const w of visibleWindows(display, child.pid)) xdotool(display, 'windowunmap', w);
      await sleep(2000);
      hidden = await idleCpu(child.pid, idleSeconds);
    }
    return { shown, hidden, ...mem };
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

const kFcpScript =
  "const e = performance.getEntriesByName('first-contentful-paint')[0]; return e ? performance.timeOrigin + e.startTime : null;";

async function programFcp(display) {
  const { home, env } = freshHome();
  const port = 20000 + Math.floor(Math.random() * 20000);
  const base = { ...process.env, ...env, DISPLAY: display, GDK_BACKEND: 'x11' };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: base, stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const res = await fetch(url + path, { method, headers: { 'Content-Type': 'application/json' },
                                          body: body === undefined ? undefined : JSON.stringify(body) });
    return res.json();
  };
  try {
    await waitFor('WebKitWebDriver', () => fetch(`${url}/status`).then((r) => r.ok, () => false));
    const launched = Date.now();
    const session = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
    });
    const id = session.value?.sessionId;
    if (!id) throw new Error(`no session: ${JSON.stringify(session)}`);
    const painted = await waitFor('first contentful paint', async () =>
      (await call('POST', `/session/${id}/execute/sync`, { script: kFcpScript, args: [] })).value);
    await call('DELETE', `/session/${id}`);
    return painted - launched;
  } finally {
    stopTree(driver.pid);
    await sleep(500);
    removeHome(home);
  }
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

const x = await startXvfb();
const server = await serveDist();
const pageUrl = `http://127.0.0.1:${server.address().port}/index.html`;
const port = (/^TRELLION_DEV_PORT:STRING=(\d+)/m.exec(readFileSync(join(root, 'build/release/CMakeCache.txt'), 'utf8')) ?? [])[1] ?? '47615';
const service = spawn(devservice, ['--port', port], { stdio: 'ignore' });
const results = { program: [], chromium: [] };
try {
  for (let i = 0; i < runs; ++i) {
    for (const kind of ['program', 'chromium']) {
      const idle = await measureIdle(kind, x.display, pageUrl);
      const fcp = kind === 'program' ? await programFcp(x.display) : await chromiumFcp(x.display, pageUrl);
      results[kind].push({ ...idle, fcpMs: fcp });
      console.error(`run ${i + 1}/${runs} ${kind}: ${JSON.stringify(results[kind].at(-1))}`);
    }
  }
} finally {
  service.kill();
  server.close();
  x.stop();
}

const rows = [
  ['idle CPU, window shown (% of a core)', 'shown'],
  ['idle CPU, window hidden (% of a core)', 'hidden'],
  ['PSS after settling (MB)', 'pssMB'],
  ['RSS after settling (MB)', 'rssMB'],
  ['launch to first contentful paint (ms)', 'fcpMs'],
];
const fmt = (v) => (v === null ? '–' : v >= 100 ? v.toFixed(0) : v.toFixed(2));
console.log(`\nmedians of ${runs} runs, ${idleSeconds} s idle windows, ${settleSeconds} s settle\n`);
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
