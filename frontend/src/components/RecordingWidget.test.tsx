import { describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import Icon from './Icon';
import RecordingWidget from './RecordingWidget';
import type { RecordingWidgetProps } from './RecordingWidget';
import { installFakeBridge } from '../test/fakeBridge';
import { createValueStore } from '../lib/valueStore';

function renderWidget(overrides: Partial<RecordingWidgetProps> = {}) {
  const handlers = {
    onSettings: vi.fn(),
    onOpenDashboard: vi.fn(),
    onNewRecording: vi.fn(),
    onStart: vi.fn(),
    onFinish: vi.fn(),
    onTogglePause: vi.fn(),
  };
  const props: RecordingWidgetProps = {
    status: { is_recording: false, is_paused: false },
    isStarting: false,
    elapsed: createValueStore(61_500),
    recordingContext: { patient_folder_name: 'Jane Roe', note_type: 'intake_note' },
    ...handlers,
    ...overrides,
  };
  const view = render(<RecordingWidget {...props} />);
  return { ...view, handlers, props };
}

const q = (container: HTMLElement, selector: string) => container.querySelector(selector);

describe('RecordingWidget states', () => {
  it.each([
    {
      state: 'ready',
      props: { status: { is_recording: false }, isStarting: false },
      text: 'Ready',
      rowClass: 'idle',
      spinner: false,
      live: false,
      meter: false,
      record: true,
      controls: 'absent',
      settings: 'enabled',
    },
    {
      state: 'starting',
      props: { status: { is_recording: false }, isStarting: true },
      text: 'Starting…',
      rowClass: 'starting',
      spinner: true,
      live: false,
      meter: false,
      record: false,
      controls: 'disabled',
      settings: 'disabled',
    },
    {
      state: 'recording',
      props: { status: { is_recording: true, is_paused: false }, isStarting: false, settingsDisabled: true },
      text: 'Recording',
      rowClass: 'recording',
      spinner: false,
      live: true,
      meter: true,
      record: false,
      controls: 'enabled',
      settings: 'disabled',
    },
    {
      state: 'paused',
      props: { status: { is_recording: true, is_paused: true }, isStarting: false, settingsDisabled: true },
      text: 'Paused',
      rowClass: 'paused',
      spinner: false,
      live: false,
      meter: false,
      record: false,
      controls: 'enabled',
      settings: 'disabled',
    },
    {
      state: 'starting while running',
      props: { status: { is_recording: true, is_paused: false }, isStarting: true },
      text: 'Starting…',
      rowClass: 'starting',
      spinner: true,
      live: true,
      meter: true,
      record: false,
      controls: 'disabled',
      settings: 'disabled',
    },
  ])('$state', ({ props, text, rowClass, spinner, live, meter, record, controls, settings }) => {
    const { container } = renderWidget(props);
    const row = q(container, '.widget-status-row')!;
    expect(row).toHaveClass(rowClass);
    expect(row.querySelector('.widget-status-text')).toHaveTextContent(text);
    expect(!!row.querySelector('.status-spinner.widget-status-spinner')).toBe(spinner);
    expect(!!row.querySelector('.widget-status-dot')).toBe(!spinner);
    expect(!!q(container, '.widget-timer--live')).toBe(live);
    expect(!!q(container, '.mic-widget-bars')).toBe(meter);
    expect(!!q(container, '.widget-record-fab')).toBe(record);
    const settingsButton = screen.getByRole('button', { name: 'Settings' });
    expect(settingsButton.hasAttribute('disabled')).toBe(settings === 'disabled');
    const home = screen.getByRole('button', { name: 'Home — open web dashboard' });
    expect(home.hasAttribute('disabled')).toBe(props.isStarting);
    const pause = q(container, '.widget-pause-toggle-btn');
    const finish = screen.queryByRole('button', { name: 'Finish' });
    if (controls === 'absent') {
      expect(pause).toBeNull();
      expect(finish).toBeNull();
      expect(q(container, '.widget-timer')).toBeNull();
      expect(q(container, '.widget-context-chip')).toBeNull();
    } else {
      expect(pause!.hasAttribute('disabled')).toBe(controls === 'disabled');
      expect(finish!.hasAttribute('disabled')).toBe(controls === 'disabled');
      expect(finish).toHaveClass('btn', 'btn-stop', 'widget-action-btn');
      expect(q(container, '.widget-timer')).toHaveTextContent('00:01:01');
      expect(q(container, '.widget-pill-center--active .widget-context-chip')).toHaveTextContent('Jane Roe');
    }
  });

  it('keeps the page order: watermark, then the toolbar with settings, centre and right part', () => {
    const { container } = renderWidget();
    const stack = q(container, '.widget-shell > .widget-footer-stack')!;
    expect(stack.children[0]).toHaveClass('widget-logo-watermark');
    expect(stack.children[0].querySelector('img')).toHaveAttribute('alt', '');
    const pill = screen.getByRole('toolbar', { name: 'Recording controls' });
    expect([...pill.children].map((child) => child.className)).toEqual([
      'widget-icon-btn',
      'widget-pill-center',
      'widget-pill-right',
    ]);
  });
});

describe('RecordingWidget controls', () => {
  it('offers "Start recording" with a context and "New recording" without one', async () => {
    const user = userEvent.setup();
    const withContext = renderWidget();
    await user.click(screen.getByRole('button', { name: 'Start recording' }));
    expect(withContext.handlers.onStart).toHaveBeenCalledTimes(1);
    expect(withContext.handlers.onNewRecording).not.toHaveBeenCalled();
    withContext.unmount();

    const without = renderWidget({ recordingContext: null });
    const button = screen.getByRole('button', { name: 'New recording' });
    expect(button).toHaveAttribute('title', 'New recording');
    await user.click(button);
    expect(without.handlers.onNewRecording).toHaveBeenCalledTimes(1);
    expect(without.handlers.onStart).not.toHaveBeenCalled();
  });

  it('routes the settings, home, pause and finish buttons to their actions', async () => {
    const user = userEvent.setup();
    const { handlers } = renderWidget({ status: { is_recording: true, is_paused: false } });
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    await user.click(screen.getByRole('button', { name: 'Home — open web dashboard' }));
    await user.click(screen.getByRole('button', { name: 'Pause recording' }));
    await user.click(screen.getByRole('button', { name: 'Finish' }));
    expect(handlers.onSettings).toHaveBeenCalledTimes(1);
    expect(handlers.onOpenDashboard).toHaveBeenCalledTimes(1);
    expect(handlers.onTogglePause).toHaveBeenCalledTimes(1);
    expect(handlers.onFinish).toHaveBeenCalledTimes(1);
  });

  it('offers Resume with the play picture while paused', () => {
    renderWidget({ status: { is_recording: true, is_paused: true } });
    const toggle = screen.getByRole('button', { name: 'Resume recording' });
    expect(toggle).toHaveAttribute('title', 'Resume');
    const play = render(<Icon name="play" />).container.querySelector('svg')!.innerHTML;
    expect(toggle.querySelector('svg')!.innerHTML).toBe(play);
    expect(screen.queryByRole('button', { name: 'Pause recording' })).toBeNull();
  });

  it('marks the settings button when uploads need attention, and still disables it while recording', () => {
    const { container, rerender, props } = renderWidget({ settingsNeedsAttention: true });
    const button = screen.getByRole('button', { name: 'Settings, pending uploads need attention' });
    expect(button).toHaveAttribute('title', 'Settings — pending or failed uploads need attention');
    expect(button).toHaveClass('widget-icon-btn--attention');
    expect(button.querySelector('.widget-attention-dot')).toHaveAttribute('aria-hidden', 'true');
    expect(button).toBeEnabled();
    rerender(<RecordingWidget {...props} settingsDisabled status={{ is_recording: true }} />);
    expect(q(container, '.widget-icon-btn--attention')).toBeDisabled();
  });

  it.each([
    [{ patient_folder_name: 'Jane Roe', note_type: 'intake_note' }, 'Jane Roe'],
    [{ patient_folder_name: '  Padded  ', note_type: 'x' }, '  Padded  '],
    [{ patient_folder_name: '', note_type: 'intake_note' }, 'Unsorted Notes'],
    [{ patient_folder_name: ' ', note_type: null }, 'Unsorted Notes'],
    [null, 'Unsorted Notes'],
  ])('while recording, context %j names the session %j', (recordingContext, label) => {
    const { container } = renderWidget({ recordingContext, status: { is_recording: true } });
    const chip = q(container, '.widget-context-chip');
    expect(chip!.textContent).toBe(label);
    expect(chip).toHaveAttribute('title', label);
  });
});

describe('MicLevelMeter in the widget', () => {
  const heights = (container: HTMLElement) =>
    [...container.querySelectorAll<HTMLElement>('.mic-widget-bar')].map((bar) => bar.style.transform);
  const scale = (px: number) => `scaleY(${px / 36})`;

  it('draws each level event and starts again from silence after a pause', async () => {
    const fake = installFakeBridge();
    const { container, rerender, props } = renderWidget({ status: { is_recording: true, is_paused: false } });
    // A picture only: hidden from assistive technology, which reads the status text.
    expect(q(container, '.mic-widget-bars')).toHaveAttribute('aria-hidden', 'true');
    expect(heights(container)).toEqual(new Array(16).fill(scale(4)));
    await act(async () => {});
    expect(fake.listenerCount('mic-input-level')).toBe(1);

    act(() => {
      fake.emit('mic-input-level', { bins: [1.7, 0.5, -0.3, 0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8] });
    });
    expect(heights(container).slice(0, 3)).toEqual([scale(36), scale(18), scale(4)]);
    expect(heights(container).slice(10)).toEqual(new Array(6).fill(scale(4)));

    rerender(<RecordingWidget {...props} status={{ is_recording: true, is_paused: true }} />);
    expect(q(container, '.mic-widget-bars')).toBeNull();
    expect(fake.listenerCount('mic-input-level')).toBe(0);

    rerender(<RecordingWidget {...props} status={{ is_recording: true, is_paused: false }} />);
    expect(heights(container)).toEqual(new Array(16).fill(scale(4)));
  });

  it('releases a subscription that completes after the meter went away', async () => {
    const fake = installFakeBridge({ 'plugin:event|listen': 'hold' });
    const { rerender, props } = renderWidget({ status: { is_recording: true, is_paused: false } });
    rerender(<RecordingWidget {...props} status={{ is_recording: false }} />);
    await act(async () => {
      fake.resolve('plugin:event|listen', null);
    });
    expect(fake.listenerCount('mic-input-level')).toBe(0);
    expect(fake.names()).toContain('plugin:event|unlisten');
  });

  it('stays at the floor when the subscription fails', async () => {
    installFakeBridge({ 'plugin:event|listen': { reject: 'no events' } });
    const { container } = renderWidget({ status: { is_recording: true } });
    await act(async () => {});
    expect(heights(container)).toEqual(new Array(16).fill(scale(4)));
  });

  it('writes only the bars whose height changed, though the engine reads transforms back rounded', async () => {
    const fake = installFakeBridge();
    const { container } = renderWidget({ status: { is_recording: true, is_paused: false } });
    await act(async () => {});
    // As WebKit does: six digits back, so 4/36 reads as scaleY(0.111111).
    const writes: number[] = new Array(16).fill(0);
    container.querySelectorAll<HTMLElement>('.mic-widget-bar').forEach((bar, index) => {
      let value = bar.style.transform;
      Object.defineProperty(bar.style, 'transform', {
        get: () => value.replace(/\d\.\d+/, (n) => String(Number(Number(n).toFixed(6)))),
        set: (next: string) => {
          value = next;
          writes[index] += 1;
        },
      });
    });
    const levels = [5 / 36, 18 / 36, 0, 1, 7 / 36, ...new Array(11).fill(0)];
    act(() => fake.emit('mic-input-level', { bins: levels }));
    expect(writes).toEqual([1, 1, 0, 1, 1, ...new Array(11).fill(0)]);
    act(() => fake.emit('mic-input-level', { bins: levels }));
    expect(writes).toEqual([1, 1, 0, 1, 1, ...new Array(11).fill(0)]);
    act(() => fake.emit('mic-input-level', { bins: [5 / 36, 18 / 36, 0, 1, 0] }));
    expect(writes).toEqual([1, 1, 0, 1, 2, ...new Array(11).fill(0)]);
  });

  it('draws nothing while the window is hidden, and every bar at the first event after', async () => {
    const fake = installFakeBridge();
    const { container } = renderWidget({ status: { is_recording: true, is_paused: false } });
    await act(async () => {});
    act(() => fake.emit('mic-input-level', { bins: new Array(16).fill(0.5) }));
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
      fake.emit('mic-input-level', { bins: new Array(16).fill(1) });
    });
    expect(heights(container)).toEqual(new Array(16).fill(scale(18)));
    // Whatever the bars show meanwhile, the next event draws each of them again.
    container.querySelectorAll<HTMLElement>('.mic-widget-bar').forEach((bar) => {
      bar.style.transform = 'scaleY(0.123)';
    });
    visibility.mockReturnValue('visible');
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
      fake.emit('mic-input-level', { bins: new Array(16).fill(0.5) });
    });
    expect(heights(container)).toEqual(new Array(16).fill(scale(18)));
    visibility.mockRestore();
  });
});
