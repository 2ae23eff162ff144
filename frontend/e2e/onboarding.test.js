import { it } from 'node:test';
import assert from 'node:assert/strict';
import {
  MODAL_SIZE,
  finish,
  describeInSchemes,
  names,
  openWidget,
  screenshot,
  settle,
  waitForToast,
} from './screens-support.js';

const MAC_AGENT =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15';
const MIC_WARNING =
  'Microphone access is required to record. Enable GalvoRue in System Settings → Privacy & Security → Microphone, then try again.';

describeInSchemes('permissions onboarding', (scheme, browser) => {
  it('never shows on this system', async () => {
    const page = await openWidget(browser(), scheme);
    assert.equal(await page.getByRole('dialog').count(), 0);
    await finish(page);
  });

  it('explains, asks for access and warns in a readable toast on a Mac agent', async () => {
    const page = await openWidget(
      browser(),
      scheme,
      { ensure_microphone_permission: { reject: 'denied' } },
      { userAgent: MAC_AGENT, size: MODAL_SIZE },
    );
    const dialog = page.getByRole('dialog', { name: 'Microphone and screen access' });
    await dialog.waitFor();
    await settle(page, 300);
    await screenshot(page, `onboarding-${scheme}`);

    await dialog.getByRole('button', { name: 'Continue' }).click();
    await waitForToast(page, MIC_WARNING);
    assert.ok(await dialog.getByRole('button', { name: 'Please wait…' }).isDisabled());
    await settle(page, 600);
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(
      (await names(page)).filter((n) => n.startsWith('ensure_') || n.startsWith('get_macos')),
      ['ensure_microphone_permission', 'get_macos_audio_recording_capabilities', 'ensure_screen_recording_permission'],
    );
    assert.equal(await page.evaluate(() => localStorage.getItem('galvorue.permissions_onboarding.v1')), '1');

    const toast = page.locator('.toast.warning');
    const look = await toast.evaluate((el) => {
      const style = getComputedStyle(el);
      return { background: style.backgroundColor, color: style.color };
    });
    assert.equal(look.background, 'rgb(255, 244, 224)');
    assert.equal(look.color, 'rgb(33, 37, 41)');
    await screenshot(page, `onboarding-warning-${scheme}`);
    await finish(page);
  });
});
