// Drives the built page (dist/) in headless Chromium with the fake native side:
// one browser per test file, a fresh context per test, the page served from a
// made-up origin (a module script with crossorigin does not load from file://),
// a fake clock, and screenshots in e2e/screenshots/ for a person to look at.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import ts from 'typescript';

const HERE = dirname(fileURLToPath(import.meta.url));
const DIST = join(HERE, '..', 'dist');
const FAKE_NATIVE = join(HERE, 'fake-native.ts');
const BRIDGE_SCRIPT = join(HERE, '..', '..', 'src', 'shell', 'bridge.js');
export const SCREENSHOTS = join(HERE, 'screenshots');
const ORIGIN = 'http://galvorue.test';
const CLOCK_START = Date.parse('2026-01-05T09:30:00Z');

/** Window sizes the native side sets for each layout command. */
export const LAYOUTS = {
  set_login_window_layout: { width: 520, height: 600 },
  set_modal_window_layout: { width: 560, height: 640 },
  set_widget_window_layout: { width: 520, height: 260 },
};

export const LOGIN_PATH =
  'login?source=desktop&client=galvorue_desktop&redirect_uri=galvorue%3A%2F%2Fauth%2Fcallback&force_login=1';
/** As get_session answers: the address only, never the token. */
export const SESSION = { email: 'a@b.c' };

/**
 * The fake native side as a page script: its TypeScript with the types stripped, run on
 * the window with the replies a test put in window.__fakeReplies. The program's own
 * bridge script is injected after it and talks to it.
 */
function fakeNativeScript() {
  const { outputText } = ts.transpileModule(readFileSync(FAKE_NATIVE, 'utf8'), {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
  });
  return `(() => { const exports = {};\n${outputText}\nwindow.__fake = exports.installFakeNative(window, window.__fakeReplies || {});\n})();`;
}

export async function launchBrowser() {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error('dist/index.html is missing: run `npm run build` first');
  mkdirSync(SCREENSHOTS, { recursive: true });
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

async function serveDist(context) {
  await context.route(`${ORIGIN}/**`, (route) => {
    const pathname = decodeURIComponent(new URL(route.request().url()).pathname);
    const file = normalize(join(DIST, pathname));
    if (!file.startsWith(DIST) || !existsSync(file)) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({ path: file });
  });
}

/**
 * Opens the page with the given replies over the fake's defaults. Returns the page
 * with helpers to read the call log, answer held calls, fire events and look.
 */
export async function openApp(browser, { replies = {}, colorScheme = 'light', storage = {}, hold = false } = {}) {
  const context = await browser.newContext({ viewport: LAYOUTS.set_login_window_layout, colorScheme });
  await serveDist(context);
  await context.addInitScript(
    ({ table, items }) => {
      window.__fakeReplies = table;
      for (const [key, value] of Object.entries(items)) window.localStorage.setItem(key, value);
    },
    { table: replies, items: storage },
  );
  await context.addInitScript({ content: fakeNativeScript() });
  await context.addInitScript({ path: BRIDGE_SCRIPT });
  const page = await context.newPage();
  const consoleLines = [];
  const pageErrors = [];
  page.on('console', (message) => consoleLines.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  // The page's timers only move when a test moves them. The installed clock runs until it
  // is paused, so it starts well before the pause point, however slow the machine is.
  await page.clock.install({ time: CLOCK_START - 60_000 });
  await page.clock.pauseAt(CLOCK_START + 1000);
  await page.goto(`${ORIGIN}/index.html`);
  const app = new AppPage(page, context, consoleLines, pageErrors);
  if (!hold) await app.waitFor(() => document.documentElement.dataset.appMode !== 'loading');
  return app;
}

class AppPage {
  constructor(page, context, consoleLines, pageErrors) {
    this.page = page;
    this.context = context;
    this.consoleLines = consoleLines;
    this.pageErrors = pageErrors;
  }

  calls() {
    return this.page.evaluate(() => window.__fake.calls);
  }

  async names() {
    return (await this.calls()).map((call) => call.cmd);
  }

  async argsOf(cmd) {
    return (await this.calls()).filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  async count(cmd) {
    return (await this.argsOf(cmd)).length;
  }

  /** Calls without the background clock and listener traffic, from index `from`. */
  async foreground(from = 0) {
    return (await this.names())
      .slice(from)
      .filter((name) => !['get_recording_clock', 'drain_pending_deep_links'].includes(name) && !name.startsWith('plugin:event|'));
  }

  setReplies(table) {
    return this.page.evaluate((t) => window.__fake.setReplies(t), table);
  }

  resolve(cmd, value) {
    return this.page.evaluate(([c, v]) => window.__fake.resolve(c, v), [cmd, value]);
  }

  reject(cmd, error) {
    return this.page.evaluate(([c, e]) => window.__fake.reject(c, e), [cmd, error]);
  }

  async emit(event, payload) {
    await this.page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
    await this.settle();
  }

  /** Lets pending promise chains finish; the page clock does not move. */
  async settle() {
    for (let i = 0; i < 3; i += 1) await this.page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
    await new Promise((resolve) => setTimeout(resolve, 30));
  }

  /** Moves the page clock, firing its timers in order. */
  async advance(ms) {
    await this.page.clock.runFor(ms);
    await this.settle();
  }

  /** Polls a page condition from Node (the page's own timers are fake). */
  async waitFor(predicate, arg, timeoutMs = 5000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      if (await this.page.evaluate(predicate, arg)) return;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${predicate}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }

  waitForCall(cmd, times = 1) {
    return this.waitFor(
      ([c, n]) => window.__fake.calls.filter((call) => call.cmd === c).length >= n,
      [cmd, times],
    );
  }

  toasts() {
    return this.page.locator('.toast').allTextContents();
  }

  appMode() {
    return this.page.evaluate(() => document.documentElement.dataset.appMode);
  }

  /** Sizes the viewport as the window's last layout command would. */
  async fitWindow() {
    const names = await this.names();
    const last = names.filter((name) => name in LAYOUTS).at(-1);
    if (last) await this.page.setViewportSize(LAYOUTS[last]);
    return last;
  }

  async screenshot(name) {
    await this.fitWindow();
    await this.settle();
    await this.page.screenshot({ path: join(SCREENSHOTS, `${name}.png`) });
  }

  warnings() {
    return this.consoleLines.filter((line) => line.type === 'warning').map((line) => line.text);
  }

  close() {
    return this.context.close();
  }
}
