import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import SettingsModal from './SettingsModal';
import type { SettingsModalProps } from './SettingsModal';

const DEVICES = [
  { id: 'builtin', name: 'Built-in', is_default: true, is_likely_bluetooth: false },
  { id: 'bt', name: 'Headset', is_default: true, is_likely_bluetooth: true },
  { id: 'usb', name: 'USB Mic', is_default: false, is_likely_bluetooth: false },
];

function renderSettings(overrides: Partial<SettingsModalProps> = {}) {
  const props: SettingsModalProps = {
    open: true,
    onClose: vi.fn(),
    disabled: false,
    devices: DEVICES,
    selectedDeviceId: 'usb',
    gain: 1.5,
    onSetDevice: vi.fn(),
    onSetGain: vi.fn(),
    onSetBackendModel: vi.fn(),
    onSetAutoSendToTranscription: vi.fn(),
    onSetDefaultNoteType: vi.fn(),
    onSetRecordSystemAudio: vi.fn(),
    onSetAvoidBluetoothInput: vi.fn(),
    onOpenWeb: vi.fn(),
    onLogout: vi.fn(),
    onRefreshUploads: vi.fn(),
    onRetryUpload: vi.fn(),
    onRemoveUploadEntry: vi.fn(),
    loadBackendLogTail: vi.fn(() => 'tail'),
    ...overrides,
  };
  return { ...render(<SettingsModal {...props} />), props };
}

const SETTING_CONTROLS = () => [
  screen.getByLabelText('Microphone'),
  screen.getByRole('slider'),
  screen.getByRole('checkbox', { name: /Avoid Bluetooth headset microphone/ }),
  screen.getByRole('checkbox', { name: /Mix computer audio/ }),
  screen.getByLabelText('Summary Model'),
  screen.getByRole('checkbox', { name: 'Automatically send to transcription' }),
  screen.getByLabelText('Default Note Type'),
];

describe('SettingsModal main view', () => {
  it('labels the devices with default and Bluetooth marks and shows the chosen one', () => {
    renderSettings();
    const select = screen.getByLabelText('Microphone') as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual([
      'Built-in (Default)',
      'Headset (Default) — Bluetooth',
      'USB Mic',
    ]);
    expect(select.value).toBe('usb');
    expect(select).toHaveAttribute('title', 'USB Mic');
  });

  it.each([
    [1.5, '1.5x', '1.5'],
    [0, '1.0x', '1'],
    [null, '1.0x', '1'],
    [2, '2.0x', '2'],
  ])('gain %j reads %s', (gain, text, sliderValue) => {
    const { container } = renderSettings({ gain });
    expect(container.querySelector('.gain-value')).toHaveTextContent(text);
    const slider = screen.getByRole('slider');
    expect(slider).toHaveAttribute('min', '0.5');
    expect(slider).toHaveAttribute('max', '5');
    expect(slider).toHaveAttribute('step', '0.1');
    expect((slider as HTMLInputElement).value).toBe(sliderValue);
  });

  it.each([
    ['SOAP', 'soap'],
    ['', 'soap'],
    ['Birp', 'birp'],
  ])('summary model %j selects %s', (backendModel, value) => {
    renderSettings({ backendModel });
    expect(screen.getByLabelText('Summary Model')).toHaveValue(value);
  });

  it('calls each handler once per change with the new value', async () => {
    const user = userEvent.setup();
    const { props } = renderSettings({ autoSendToTranscription: true, recordSystemAudio: true, avoidBluetoothInput: false });
    await user.selectOptions(screen.getByLabelText('Microphone'), 'bt');
    fireEvent.change(screen.getByRole('slider'), { target: { value: '2.3' } });
    await user.click(screen.getByRole('checkbox', { name: /Avoid Bluetooth/ }));
    await user.click(screen.getByRole('checkbox', { name: /Mix computer audio/ }));
    await user.selectOptions(screen.getByLabelText('Summary Model'), 'dap');
    await user.click(screen.getByRole('checkbox', { name: 'Automatically send to transcription' }));
    await user.selectOptions(screen.getByLabelText('Default Note Type'), 'intake_note');
    expect(props.onSetDevice).toHaveBeenCalledExactlyOnceWith('bt');
    expect(props.onSetGain).toHaveBeenCalledExactlyOnceWith(2.3);
    expect(props.onSetAvoidBluetoothInput).toHaveBeenCalledExactlyOnceWith(true);
    expect(props.onSetRecordSystemAudio).toHaveBeenCalledExactlyOnceWith(false);
    expect(props.onSetBackendModel).toHaveBeenCalledExactlyOnceWith('dap');
    expect(props.onSetAutoSendToTranscription).toHaveBeenCalledExactlyOnceWith(false);
    expect(props.onSetDefaultNoteType).toHaveBeenCalledExactlyOnceWith('intake_note');
  });

  it('shows what App holds: a failed change leaves the old value', async () => {
    const { props } = renderSettings({ backendModel: 'soap', autoSendToTranscription: true });
    await userEvent.selectOptions(screen.getByLabelText('Summary Model'), 'birp');
    await userEvent.click(screen.getByRole('checkbox', { name: 'Automatically send to transcription' }));
    expect(props.onSetBackendModel).toHaveBeenCalledWith('birp');
    expect(screen.getByLabelText('Summary Model')).toHaveValue('soap');
    expect(screen.getByRole('checkbox', { name: 'Automatically send to transcription' })).toBeChecked();
  });

  it('disables only the setting controls while recording', async () => {
    const user = userEvent.setup();
    const { props } = renderSettings({ disabled: true, uploads: [{ recording_path: '/r/a.ogg.age', status: 'failed' }] });
    for (const control of SETTING_CONTROLS()) expect(control).toBeDisabled();
    for (const name of ['Open upload queue', 'Account settings & delete account', 'Dashboard', 'Log out'])
      expect(screen.getByRole('button', { name })).toBeEnabled();
    await user.click(screen.getByRole('button', { name: 'Log out' }));
    expect(props.onLogout).toHaveBeenCalledTimes(1);
  });

  it('opens the web pages by their paths', async () => {
    const user = userEvent.setup();
    const { props } = renderSettings();
    for (const name of ['Account settings & delete account', 'Dashboard', 'Sessions', 'Uploads', 'Clients']) {
      const button = screen.getByRole('button', { name });
      expect(button).toHaveAttribute('class', 'btn btn-secondary btn-small');
      await user.click(button);
    }
    const onOpenWeb = props.onOpenWeb as ReturnType<typeof vi.fn>;
    expect(onOpenWeb.mock.calls).toEqual([['dashboard/settings'], [], ['sessions'], ['uploads'], ['clients']]);
  });

  it('leaves out the web groups and Log out without their handlers', () => {
    renderSettings({ onOpenWeb: undefined, onLogout: undefined });
    expect(screen.queryByText('Account')).toBeNull();
    expect(screen.queryByText('Open in browser')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Log out' })).toBeNull();
  });
});

describe('SettingsModal upload attention', () => {
  const entries = (status: string, count: number) =>
    Array.from({ length: count }, (_, i) => ({ recording_path: `/r/${status}-${i}.ogg.age`, status }));

  it.each([
    [0, 0, 0, null],
    [1, 0, 0, 'One recording failed to upload. The encrypted file stays on this computer until it is uploaded or you remove it from the queue.'],
    [0, 1, 0, 'One recording is waiting to be uploaded. The encrypted file stays on this computer until it is uploaded or you remove it from the queue.'],
    [2, 0, 1, '2 recordings failed to upload. The encrypted files stay on this computer until they are uploaded or you remove them from the queue.'],
    [1, 3, 0, 'One recording failed to upload. 3 recordings are waiting to be uploaded. The encrypted files stay on this computer until they are uploaded or you remove them from the queue.'],
    [0, 0, 2, null],
  ])('%i failed, %i waiting and %i uploaded show %j', (failed, waiting, uploaded, text) => {
    renderSettings({ uploads: [...entries('failed', failed), ...entries('pending', waiting), ...entries('uploaded', uploaded)] });
    const banner = screen.queryByRole('status');
    if (text === null) {
      expect(banner).toBeNull();
      expect(screen.queryByRole('button', { name: 'Open upload queue' })).toBeNull();
    } else {
      expect(within(banner!).getByText('Upload needs attention')).toHaveClass('settings-attention-banner-title');
      expect(within(banner!).getByText(text)).toBeInTheDocument();
    }
  });

  it('opens the queue view, refreshes it, and comes back on reopen or Back', async () => {
    const user = userEvent.setup();
    const uploads = [{ recording_path: '/r/x.ogg', status: 'failed', attempts: 4, last_error: 'timeout', updated_at: 'u' }];
    const { props, rerender } = renderSettings({ uploads });
    await user.click(screen.getByRole('button', { name: 'Open upload queue' }));
    expect(props.onRefreshUploads).toHaveBeenCalledTimes(1);
    const dialog = screen.getByRole('dialog', { name: 'Upload queue' });
    expect(dialog).toHaveClass('modal-content-wide');
    expect(screen.getByRole('button', { name: 'Back to settings' })).toHaveFocus();
    expect(screen.getByText('Backend log (tail)')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Retry' }));
    expect(props.onRetryUpload).toHaveBeenCalledWith('/r/x.ogg');
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await user.click(screen.getByRole('button', { name: 'Remove' }));
    expect(props.onRemoveUploadEntry).toHaveBeenCalledWith('/r/x.ogg');

    rerender(<SettingsModal {...props} open={false} />);
    rerender(<SettingsModal {...props} open />);
    expect(screen.getByRole('dialog', { name: 'Settings' })).not.toHaveClass('modal-content-wide');

    await user.click(screen.getByRole('button', { name: 'Open upload queue' }));
    await user.click(screen.getByRole('button', { name: 'Back to settings' }));
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeInTheDocument();
  });
});
