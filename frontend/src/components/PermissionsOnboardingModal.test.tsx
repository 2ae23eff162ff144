import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import PermissionsOnboardingModal, { ONBOARDING_STORAGE_KEY } from './PermissionsOnboardingModal';
import { installFakeBridge } from '../test/fakeBridge';
import type { FakeReply } from '../test/fakeBridge';
import { resolveNativeBridge } from '../lib/native';

const MIC_WARNING =
  'Microphone access is required to record. Enable GalvoRue in System Settings → Privacy & Security → Microphone, then try again.';
const SCREEN_WARNING =
  'Screen Recording is required for system audio. Keep the GalvoRue window in front, then allow access in System Settings → Privacy & Security → Screen Recording. If it is already ON, toggle GalvoRue OFF and ON, then restart the app.';

function renderOnboarding(replies: Record<string, FakeReply> = {}) {
  const fake = installFakeBridge(replies);
  const onClose = vi.fn();
  const addToast = vi.fn();
  render(<PermissionsOnboardingModal open onClose={onClose} bridge={resolveNativeBridge(window)} addToast={addToast} />);
  return { fake, onClose, addToast };
}

async function pressContinueAndWait() {
  act(() => screen.getByRole('button', { name: 'Continue' }).click());
  await act(async () => {
    await vi.advanceTimersByTimeAsync(600);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('PermissionsOnboardingModal', () => {
  it.each([
    {
      name: 'everything granted',
      replies: {},
      toasts: [],
      warnings: [],
      commands: ['ensure_microphone_permission', 'get_macos_audio_recording_capabilities', 'ensure_screen_recording_permission'],
    },
    {
      name: 'microphone refused',
      replies: { ensure_microphone_permission: { reject: 'denied' } },
      toasts: [['warning', MIC_WARNING]],
      warnings: ['[GalvoRue] microphone preflight failed:'],
      commands: ['ensure_microphone_permission', 'get_macos_audio_recording_capabilities', 'ensure_screen_recording_permission'],
    },
    {
      name: 'screen recording answered false',
      replies: { ensure_screen_recording_permission: { value: false } },
      toasts: [['warning', SCREEN_WARNING]],
      warnings: [],
      commands: ['ensure_microphone_permission', 'get_macos_audio_recording_capabilities', 'ensure_screen_recording_permission'],
    },
    {
      name: 'no system audio',
      replies: { get_macos_audio_recording_capabilities: { value: { microphone: true, system_audio: false } } },
      toasts: [],
      warnings: [],
      commands: ['ensure_microphone_permission', 'get_macos_audio_recording_capabilities'],
    },
    {
      name: 'capabilities failing',
      replies: { get_macos_audio_recording_capabilities: { reject: 'boom' } },
      toasts: [],
      warnings: ['[GalvoRue] permissions onboarding continue failed:'],
      commands: ['ensure_microphone_permission', 'get_macos_audio_recording_capabilities'],
    },
  ])('Continue with $name writes the key and closes', async ({ replies, toasts, warnings, commands }) => {
    const { fake, onClose, addToast } = renderOnboarding(replies as Record<string, FakeReply>);
    await pressContinueAndWait();
    expect(fake.names()).toEqual(commands);
    expect(addToast.mock.calls).toEqual(toasts);
    expect((console.warn as ReturnType<typeof vi.fn>).mock.calls.map((call) => call[0])).toEqual(warnings);
    expect(localStorage.getItem(ONBOARDING_STORAGE_KEY)).toBe('1');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('is busy while Continue runs: the buttons and the close button do nothing', async () => {
    const { fake, onClose } = renderOnboarding({ ensure_microphone_permission: 'hold' });
    act(() => screen.getByRole('button', { name: 'Continue' }).click());
    expect(screen.getByRole('button', { name: 'Please wait…' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Not now' })).toBeDisabled();
    act(() => screen.getByRole('button', { name: 'Close' }).click());
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => {
      fake.resolve('ensure_microphone_permission', true);
      await vi.advanceTimersByTimeAsync(600);
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('"Not now" and the close button close without writing the key', () => {
    const { onClose } = renderOnboarding();
    act(() => screen.getByRole('button', { name: 'Not now' }).click());
    act(() => screen.getByRole('button', { name: 'Close' }).click());
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(localStorage.getItem(ONBOARDING_STORAGE_KEY)).toBeNull();
  });

  it('closes without the key when there is no bridge to ask', () => {
    const onClose = vi.fn();
    render(<PermissionsOnboardingModal open onClose={onClose} bridge={null} />);
    act(() => screen.getByRole('button', { name: 'Continue' }).click());
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(ONBOARDING_STORAGE_KEY)).toBeNull();
  });
});
