// Steps shared by the browser flows of the widget and its dialogs, on top of the
// page harness: a signed-in page, the fake's call log read by command, toasts, and
// screenshots at the size the last layout command gave the window.
import { after, before, describe } from 'node:test';
import { join } from 'node:path';
import { LAYOUTS, SCREENSHOTS, SESSION, launchBrowser, openApp } from './harness.js';

export { launchBrowser };

export const WIDGET_SIZE = LAYOUTS.set_widget_window_layout;
export const MODAL_SIZE = LAYOUTS.set_modal_window_layout;
export const SCHEMES = ['light', 'dark'];

/** A file's flows, described once per colour scheme, on one browser shared by them all. */
export function describeInSchemes(title, body) {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  for (const scheme of SCHEMES) describe(`${title} (${scheme})`, () => body(scheme, () => browser));
}

/** The signed-in widget page on a fake native side answering `replies` over its defaults. */
export async function openWidget(browser, colorScheme, replies = {}, { userAgent } = {}) {
  const app = await openApp(browser, { colorScheme, replies: { get_session: { value: SESSION }, ...replies } });
  if (userAgent) {
    await app.context.addInitScript((agent) => {
      Object.defineProperty(Navigator.prototype, 'userAgent', { get: () => agent });
    }, userAgent);
    await app.page.reload();
  }
  const page = app.page;
  page.app = app;
  await page.locator('.widget-pill').waitFor();
  await settle(page);
  await page.setViewportSize(WIDGET_SIZE);
  return page;
}

/** Lets pending promise chains of the page finish after moving its clock by `ms`. */
export async function settle(page, ms = 0) {
  if (ms > 0) await page.clock.runFor(ms);
  await page.app.settle();
}

export const calls = (page, name) => page.app.argsOf(name).then((list) => list.map((args) => args ?? null));
export const names = (page) => page.app.names();
export const clearCalls = (page) => page.evaluate(() => window.__fake.clear());
export const setReplies = (page, table) => page.app.setReplies(table);
export const emit = (page, event, payload) => page.app.emit(event, payload);
export const waitForCall = (page, name) => page.app.waitForCall(name);

export async function waitForToast(page, text) {
  await page.locator('.toast', { hasText: text }).first().waitFor({ timeout: 5000 });
}

/** Keeps a picture of the page as it stands, at the current window size. */
export async function screenshot(page, name) {
  await page.app.settle();
  await page.screenshot({ path: join(SCREENSHOTS, `${name}.png`) });
}

/** Closes the page, failing the flow if the page threw along the way. */
export async function finish(page) {
  const errors = [...page.app.pageErrors];
  await page.app.close();
  if (errors.length > 0) throw new Error(`page errors: ${errors.join(' | ')}`);
}
