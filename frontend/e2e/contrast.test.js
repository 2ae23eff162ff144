// Text contrast of the screens' named elements in both colour schemes (WCAG AA: 4.5:1,
// 3:1 for large text), and the states that must be told apart at a glance. The text
// colour is the computed one; the background is read off a screenshot of the element's
// box (its most frequent pixel), so gradients, translucent fills and overlays count.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import {
  MODAL_SIZE,
  describeInSchemes,
  emit,
  finish,
  openWidget,
  setReplies,
  settle,
  waitForCall,
} from './screens-support.js';
import { openApp } from './harness.js';

const CLIENTS = Array.from({ length: 3 }, (_, i) => ({ id: String(40 + i), name: `Client ${i + 1}` }));

/** The text colour of `element` as [r, g, b, a], from its computed style and opacity chain. */
function textColour(element) {
  const match = getComputedStyle(element).color.match(/[\d.]+/g).map(Number);
  let alpha = match.length > 3 ? match[3] : 1;
  for (let node = element; node; node = node.parentElement) alpha *= Number(getComputedStyle(node).opacity);
  return [match[0], match[1], match[2], alpha];
}

/**
 * The most frequent colour of a PNG (base64), decoded by the page's own canvas, leaving out
 * the text's own colour (and its near neighbours): on a gradient no single background shade
 * may outnumber the pixels of a large heading.
 */
async function dominantColour([png, text]) {
  const image = new Image();
  image.src = `data:image/png;base64,${png}`;
  await image.decode();
  const canvas = document.createElement('canvas');
  canvas.width = image.width;
  canvas.height = image.height;
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const { data } = context.getImageData(0, 0, image.width, image.height);
  const counts = new Map();
  let best = [0, 0, 0];
  let bestCount = 0;
  for (let i = 0; i < data.length; i += 4) {
    const near = Math.abs(data[i] - text[0]) + Math.abs(data[i + 1] - text[1]) + Math.abs(data[i + 2] - text[2]);
    if (near < 24) continue;
    const key = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    const count = (counts.get(key) ?? 0) + 1;
    counts.set(key, count);
    if (count > bestCount) {
      bestCount = count;
      best = [data[i], data[i + 1], data[i + 2]];
    }
  }
  return best;
}

function luminance([r, g, b]) {
  const linear = (v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function ratio(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

/** Large text in WCAG's sense: 24 px, or 18.66 px and bold. */
function isLarge(element) {
  const style = getComputedStyle(element);
  const size = parseFloat(style.fontSize);
  return size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
}

/** Contrast of the first shown element matching `selector`, with what it was measured from. */
async function contrastOf(page, selector) {
  const element = page.locator(selector).first();
  await element.waitFor();
  await page.mouse.move(0, 0);
  const [fg, large] = await Promise.all([element.evaluate(textColour), element.evaluate(isLarge)]);
  const png = (await element.screenshot({ animations: 'disabled' })).toString('base64');
  const bg = await page.evaluate(dominantColour, [png, fg.slice(0, 3)]);
  const text = fg.slice(0, 3).map((v, i) => Math.round(v * fg[3] + bg[i] * (1 - fg[3])));
  return { selector, ratio: ratio(text, bg), needed: large ? 3 : 4.5, text, bg };
}

async function assertReadable(page, selectors) {
  for (const selector of selectors) {
    const found = await contrastOf(page, selector);
    assert.ok(
      found.ratio >= found.needed,
      `${selector}: ${found.ratio.toFixed(2)}:1 < ${found.needed}:1 (text rgb(${found.text}) on rgb(${found.bg}))`,
    );
  }
}

async function goLive(page, paused) {
  await setReplies(page, {
    get_recording_clock: { value: { is_recording: true, is_paused: paused, elapsed_ms: 61_500 } },
    get_recording_status: { value: { is_recording: true, is_paused: paused } },
  });
  await emit(page, 'recording-status-changed', { is_recording: true, is_paused: paused });
  await settle(page, 600);
}

const dotLook = (page) =>
  page.locator('.widget-status-dot').evaluate((dot) => {
    const style = getComputedStyle(dot);
    return `${style.backgroundColor} ${style.borderRadius}`;
  });

describeInSchemes('contrast', (scheme, browser) => {
  it('the sign-in screen', async () => {
    const app = await openApp(browser(), { colorScheme: scheme });
    const page = app.page;
    page.app = app;
    await page.locator('.login-gate').waitFor();
    await assertReadable(page, ['.login-gate-title', '.login-gate-copy', '.login-gate-actions .btn']);
    await finish(page);
  });

  it('the widget: ready, recording, paused, a banner and toasts', async () => {
    const page = await openWidget(browser(), scheme, { start_recording: { reject: 'device busy' } });
    await assertReadable(page, ['.widget-status-text']);

    await goLive(page, false);
    await assertReadable(page, ['.widget-status-text', '.widget-timer', '.widget-action-btn']);
    const recordingDot = await dotLook(page);
    const recordingText = await page.locator('.widget-status-text').evaluate((el) => getComputedStyle(el).color);

    await goLive(page, true);
    await assertReadable(page, ['.widget-status-text', '.widget-timer']);
    assert.notEqual(await dotLook(page), recordingDot, 'the paused dot looks different from the recording one');
    assert.notEqual(
      await page.locator('.widget-status-text').evaluate((el) => getComputedStyle(el).color),
      recordingText,
      '"Paused" is not written like "Recording"',
    );

    await emit(page, 'critical-banner', 'A recording is in progress. Please Finish the recording before quitting.');
    await emit(page, 'upload-finished', { success: false, error: 'HTTP 503: {"detail":"down"}' });
    await emit(page, 'upload-finished', { success: true });
    await assertReadable(page, ['.critical-banner-text', '.toast.error .toast-text', '.toast.success .toast-text']);
    await finish(page);
  });

  it('the new-recording dialog, its selected row apart from a hovered one', async () => {
    const page = await openWidget(browser(), scheme, { list_client_folders: { value: CLIENTS } });
    await page.getByRole('button', { name: 'New recording' }).click();
    const dialog = page.getByRole('dialog', { name: 'New Recording' });
    await dialog.waitFor();
    await waitForCall(page, 'set_modal_window_layout');
    await page.setViewportSize(MODAL_SIZE);
    await settle(page, 300);
    await dialog.getByRole('option', { name: 'Client 1' }).click();
    await dialog.getByRole('button', { name: 'Intake Note' }).click();
    await assertReadable(page, [
      '.new-recording-modal-description',
      '.new-recording-section-label',
      '.new-recording-client-row.selected',
      '.new-recording-option-btn.active',
      '.new-recording-option-btn:not(.active)',
      '.new-recording-modal-actions .btn-start',
      '.new-recording-modal-actions .btn-secondary',
    ]);

    const look = (name) =>
      dialog.getByRole('option', { name }).evaluate((row) => {
        const style = getComputedStyle(row);
        return { background: style.backgroundColor, edge: style.boxShadow, weight: style.fontWeight };
      });
    await dialog.getByRole('option', { name: 'Client 2' }).hover();
    await page.waitForTimeout(250); // the background transition
    const hovered = await look('Client 2');
    const selected = await look('Client 1');
    assert.notEqual(selected.background, hovered.background);
    assert.notEqual(selected.edge, hovered.edge, 'the selected row has an edge mark a hovered one lacks');
    assert.notEqual(selected.weight, hovered.weight);
    await finish(page);
  });

  it('settings opens on the dialog, not on a highlighted microphone list', async () => {
    const page = await openWidget(browser(), scheme, {
      get_audio_devices: { value: [{ id: 'mic-1', name: 'Desk microphone', is_default: true }] },
      get_current_device: { value: 'mic-1' },
    });
    await page.locator('.widget-pill button[title^="Settings"]').click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    await settle(page, 300);
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('role') ?? document.activeElement?.tagName);
    assert.equal(focused, 'dialog');
    const ring = await page.locator('.mic-select').first().evaluate((el) => getComputedStyle(el).boxShadow);
    assert.equal(ring, 'none');
    await assertReadable(page, ['.settings-label', '.mic-select']);
    await finish(page);
  });
});
