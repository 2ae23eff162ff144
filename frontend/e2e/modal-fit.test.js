// The new-recording dialog at the modal window's size with a long client list: the start
// button is on screen without scrolling, in both schemes.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { MODAL_SIZE, describeInSchemes, finish, openWidget, screenshot, settle, waitForCall } from './screens-support.js';

const CLIENTS = Array.from({ length: 60 }, (_, i) => ({ id: String(100 + i), name: `Client number ${i + 1}` }));

describeInSchemes('new recording with a long client list', (scheme, browser) => {
  it('keeps "Start Recording" in view at 560x640', async () => {
    const page = await openWidget(browser(), scheme, { list_client_folders: { value: CLIENTS } });
    await page.getByRole('button', { name: 'New recording' }).click();
    const dialog = page.getByRole('dialog', { name: 'New Recording' });
    await dialog.waitFor();
    await waitForCall(page, 'set_modal_window_layout');
    await page.setViewportSize(MODAL_SIZE);
    await settle(page, 300);
    await dialog.getByRole('option', { name: 'Client number 3', exact: true }).click();
    const start = dialog.getByRole('button', { name: 'Start Recording' });
    const box = await start.boundingBox();
    const scrolled = await page.locator('.modal-overlay').evaluate((overlay) => overlay.scrollTop);
    assert.equal(scrolled, 0, 'the dialog was not scrolled');
    assert.ok(box.y >= 0 && box.y + box.height <= MODAL_SIZE.height, `Start Recording at y ${box.y}..${box.y + box.height}`);
    await screenshot(page, `new-recording-long-list-${scheme}`);
    await finish(page);
  });
});
