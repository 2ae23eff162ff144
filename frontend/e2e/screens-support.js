// Shared steps for the browser flows of the widget and its dialogs: a headless Chromium
// page on the built front end with the fake native side, a frozen clock, and helpers
// to read the fake's call log and keep screenshots.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(here, '../dist');
const fakeBridge = path.join(here, 'fake-bridge.js');
export const artifactDir = process.env.E2E_ARTIFACTS || path.join(here, 'artifacts');
const ORIGIN = 'http://galvorue.test';

export const WIDGET_SIZE = { width: 520, height: 260 };
export const MODAL_SIZE = { width: 560, height: 640 };
export const SCHEMES = ['light', 'dark'];

export const SIGNED_IN = {
  get_session: { value: { token: 'T', email: 'clinician@example.test' } },
};

export async function launchBrowser() {
  return chromium.launch({ executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium', args: ['--no-sandbox'] });
}

/** A page of the built front end on a fake native side answering `replies`, with the clock frozen. */
export async function openPage(browser, { scheme, replies = {}, size = WIDGET_SIZE, userAgent }) {
  const context = await browser.newContext({ viewport: size, colorScheme: scheme, userAgent });
  await context.addInitScript({ content: `window.__fakeReplies = ${JSON.stringify({ ...SIGNED_IN, ...replies })};` });
  await context.addInitScript({ path: fakeBridge });
  await context.route(`${ORIGIN}/**`, (route) => {
    const pathname = new URL(route.request().url()).pathname;
    return route.fulfill({ path: path.join(dist, pathname) });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.clock.install();
  await page.goto(`${ORIGIN}/index.html`, { waitUntil: 'domcontentloaded' });
  page.pageErrors = errors;
  return page;
}

export async function openWidget(browser, scheme, replies = {}, options = {}) {
  const page = await openPage(browser, { scheme, replies, ...options });
  await page.locator('.widget-pill').waitFor();
  await settle(page);
  return page;
}

/** Lets pending promise chains of the page finish. */
export async function settle(page, ms = 0) {
  await page.clock.runFor(ms);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  await page.waitForTimeout(30);
}

export const calls = (page, name) =>
  page.evaluate((cmd) => window.__fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args ?? null), name);
export const names = (page) => page.evaluate(() => window.__fake.names());
export const clearCalls = (page) => page.evaluate(() => window.__fake.clear());
export const setReplies = (page, table) => page.evaluate((t) => window.__fake.setReplies(t), table);
export const emit = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);

export async function waitForCall(page, name) {
  await page.waitForFunction((cmd) => window.__fake.calls.some((call) => call.cmd === cmd), name, { timeout: 5000, polling: 50 });
}

export const toastTexts = (page) => page.locator('.toast').allTextContents();

export async function waitForToast(page, text) {
  await page.locator('.toast', { hasText: text }).first().waitFor({ timeout: 5000 });
}

export async function screenshot(page, name) {
  mkdirSync(artifactDir, { recursive: true });
  const file = path.join(artifactDir, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}
