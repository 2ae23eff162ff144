// A stand-in for the native side of the page's bridge, for the browser flows and the
// jsdom tests alike. It plays the WebKit message port that the real bridge script
// (src/shell/bridge.js) posts to, so the page talks through that very script: the fake
// only answers. Every call lands in `calls`; each command is answered from a reply
// table typed by the command map, and events go out through the bridge's own delivery
// hook. A reply is {value: x}, {reject: "text"} or "hold" (kept until the test settles
// it); several replies for one command are used in turn, the last one staying.
//
// This file must keep to type-only imports: the browser flows load it as a plain script.
import type { CommandName, EventName, ReplyOf } from '../src/lib/native';

export type FakeReply<R = unknown> = { value: R } | { reject: string } | 'hold';

/** The framework commands the bridge script sends on its own for event listeners. */
type ListenerCommands = {
  'plugin:event|listen': { event: string; handler: number };
  'plugin:event|unlisten': { event: string; eventId: number };
  'plugin:event|emit': { event: string; payload: unknown };
};

export type FakeCommand = CommandName | keyof ListenerCommands;
type ReplyValue<C extends FakeCommand> = C extends CommandName ? ReplyOf<C> : null;
type Replies<C extends FakeCommand> = FakeReply<ReplyValue<C>> | FakeReply<ReplyValue<C>>[];

/** Replies by command: a command outside the map, or a reply of the wrong shape, is a type error. */
export type ReplyTable = { [C in FakeCommand]?: Replies<C> };

export type FakeCall = { cmd: string; args: Record<string, unknown> | undefined; t: number };

type HeldCall = { call: FakeCall; settle: (reply: string) => void };

/** What the bridge script reaches the native side through, and what it leaves behind. */
export type BridgeScope = {
  webkit?: { messageHandlers: { galvorueIpc: { postMessage: (text: string) => Promise<string> } } };
  __galvorueDeliver?: (event: string, payload: unknown) => void;
};

export type FakeNative = {
  calls: FakeCall[];
  held: HeldCall[];
  setReplies: (table: ReplyTable) => void;
  emit: (event: EventName, payload?: unknown) => number;
  resolve: (cmd: FakeCommand, value?: unknown) => void;
  reject: (cmd: FakeCommand, error: string) => void;
  heldCommands: () => string[];
  listenerCount: (event: EventName) => number;
  names: () => string[];
  clear: () => void;
};

const DEFAULT_DEVICE = 'Built-in Microphone';

/** A signed-out machine with nothing recording; one entry per command, so a new one needs its default. */
const DEFAULTS: { [C in FakeCommand]-?: FakeReply<ReplyValue<C>> } = {
  get_session: { value: null },
  set_session: { value: null },
  clear_session: { value: null },
  start_web_authentication_session: { reject: 'ASWebAuthenticationSession is only available on macOS.' },
  fetch_backend_settings: { value: null },
  open_web: { value: null },
  show_main_window: { value: null },
  hide_main_window: { value: null },
  set_login_window_layout: { value: null },
  set_modal_window_layout: { value: null },
  set_widget_window_layout: { value: null },
  get_recording_context: { value: null },
  set_recording_context: { value: null },
  drain_pending_deep_links: { value: [] },
  list_client_folders: { value: [] },
  create_recording_session: {
    value: {
      session_id: 7001,
      patient_folder_id: 42,
      patient_folder_name: null,
      return_url: 'https://web.test/s/7001',
      summary_type: 'soap',
    },
  },
  ack_desktop_handshake: { value: null },
  push_desktop_recording_status: { value: null },
  start_recording: { value: true },
  stop_recording: { value: true },
  pause_recording: { value: true },
  resume_recording: { value: true },
  get_recording_state: { value: false },
  get_pause_state: { value: false },
  get_recording_status: { value: { is_recording: false, is_paused: false } },
  get_recording_clock: { value: { is_recording: false, is_paused: false, elapsed_ms: 0 } },
  finalize_recording: { value: null },
  get_audio_devices: {
    value: [{ id: DEFAULT_DEVICE, name: DEFAULT_DEVICE, is_default: true, is_likely_bluetooth: false }],
  },
  get_current_device: { value: DEFAULT_DEVICE },
  set_audio_device: { value: DEFAULT_DEVICE },
  get_audio_gain: { value: 1 },
  set_audio_gain: { value: 1 },
  get_record_system_audio: { value: true },
  set_record_system_audio: { value: true },
  get_avoid_bluetooth_input: { value: true },
  set_avoid_bluetooth_input: { value: true },
  get_macos_audio_recording_capabilities: { value: { microphone: true, system_audio: true } },
  ensure_microphone_permission: { value: true },
  ensure_screen_recording_permission: { value: true },
  get_backend_model: { value: 'soap' },
  set_backend_model: { value: 'soap' },
  get_auto_send_to_transcription: { value: true },
  set_auto_send_to_transcription: { value: true },
  get_default_note_type: { value: 'progress_note' },
  set_default_note_type: { value: 'progress_note' },
  list_upload_queue: { value: [] },
  delete_upload_entry: { value: true },
  retry_upload: { value: null },
  upload_recording: { value: null },
  upload_last_recording: { value: null },
  upload_last_recording_background: { value: null },
  list_recordings: { value: [] },
  get_recordings_dir: { value: '/home/clinician/Documents/GalvoRue/Recordings' },
  get_backend_log_tail: { value: '' },
  'plugin:deep-link|get_current': { value: null },
  'plugin:event|listen': { value: null },
  'plugin:event|unlisten': { value: null },
  'plugin:event|emit': { value: null },
  'plugin:opener|open_url': { value: null },
  'plugin:opener|reveal_item_in_dir': { value: null },
};

function clone<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

/** The answer text the real native side sends back for one call. */
function answerText(reply: { value: unknown } | { reject: string }): string {
  if ('reject' in reply) return JSON.stringify({ ok: false, error: reply.reject });
  return JSON.stringify({ ok: true, value: reply.value ?? null });
}

/**
 * Puts the fake native port on `scope` (the page's window, or a stand-in for it), with
 * `replies` over the defaults. The bridge script must run after it, on the same scope.
 */
export function installFakeNative(scope: BridgeScope, replies: ReplyTable = {}): FakeNative {
  const table = new Map<string, FakeReply[]>();
  const calls: FakeCall[] = [];
  const held: HeldCall[] = [];
  const listeners = new Map<number, string>();

  const setReplies = (more: ReplyTable) => {
    for (const [cmd, spec] of Object.entries(more) as [string, FakeReply | FakeReply[]][]) {
      table.set(cmd, Array.isArray(spec) ? [...spec] : [spec]);
    }
  };

  const nextReply = (cmd: string): FakeReply => {
    const queue = table.get(cmd);
    if (!queue) return { reject: `Command ${cmd} not found` };
    return queue.length > 1 ? (queue.shift() as FakeReply) : queue[0];
  };

  // The native side registers a listener when the message arrives, before it answers;
  // a refused registration is undone.
  const track = ({ cmd, args }: FakeCall) => {
    if (cmd === 'plugin:event|listen') listeners.set(Number(args?.handler), String(args?.event));
    if (cmd === 'plugin:event|unlisten') listeners.delete(Number(args?.eventId));
  };
  const untrack = ({ cmd, args }: FakeCall) => {
    if (cmd === 'plugin:event|listen') listeners.delete(Number(args?.handler));
  };

  const postMessage = (text: string): Promise<string> => {
    const message = JSON.parse(text) as { cmd: string; args?: Record<string, unknown> };
    const call: FakeCall = { cmd: String(message.cmd), args: clone(message.args), t: Date.now() };
    calls.push(call);
    const reply = nextReply(call.cmd);
    if (reply === 'hold' || !('reject' in reply)) track(call);
    if (reply === 'hold') return new Promise((settle) => held.push({ call, settle }));
    return Promise.resolve(answerText(reply));
  };

  const settle = (cmd: string, reply: { value: unknown } | { reject: string }) => {
    const index = held.findIndex((entry) => entry.call.cmd === cmd);
    if (index < 0) throw new Error(`no held call of ${cmd}`);
    const [entry] = held.splice(index, 1);
    if ('reject' in reply) untrack(entry.call);
    entry.settle(answerText(reply));
  };

  const emit = (event: EventName, payload?: unknown): number => {
    const delivered = [...listeners.values()].filter((name) => name === event).length;
    if (delivered > 0) scope.__galvorueDeliver?.(event, clone(payload));
    return delivered;
  };

  setReplies(DEFAULTS);
  setReplies(replies);
  scope.webkit = { messageHandlers: { galvorueIpc: { postMessage } } };

  return {
    calls,
    held,
    setReplies,
    emit,
    resolve: (cmd, value) => settle(cmd, { value: clone(value) }),
    reject: (cmd, error) => settle(cmd, { reject: error }),
    heldCommands: () => held.map((entry) => entry.call.cmd),
    listenerCount: (event) => [...listeners.values()].filter((name) => name === event).length,
    names: () => calls.map((call) => call.cmd),
    clear: () => void calls.splice(0, calls.length),
  };
}
