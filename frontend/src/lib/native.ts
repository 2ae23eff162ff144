import { useState } from 'react';

// Every command the page sends to the native side and every event it hears from it,
// with argument and reply shapes. A misspelt command, argument key or event name is a
// type error here rather than a rejected call in front of a clinician.

/** What `get_session` tells of a stored session: the account's address, never the token. */
export type Session = { email: string | null };

export type RecordingContext = {
  /** None for a recording started while the service could not be reached. */
  session_id: string | null;
  patient_folder_id: string | null;
  patient_folder_name: string | null;
  return_url: string | null;
  note_type: string | null;
  summary_type: string | null;
};

export type RecordingStatus = { is_recording: boolean; is_paused: boolean };
export type RecordingClockStatus = RecordingStatus & { elapsed_ms: number };

export type AudioDevice = { id: string; name: string; is_default: boolean; is_likely_bluetooth: boolean };

export type ClientFolder = {
  id: string;
  name: string;
  notes_count: number | null;
  created_at: string | null;
  updated_at: string | null;
};

/** A client folder's id as the backend gave it: a number, or any other id as its text. */
export type BackendClientId = number | string;
export type CreateRecordingSessionPayload = { client_id: BackendClientId | null; note_type: string | null };
export type CreateRecordingSessionResponse = {
  session_id: number;
  patient_folder_id: BackendClientId;
  patient_folder_name: string | null;
  return_url: string;
  summary_type: string;
};

/** One waiting recording of the upload queue (the content of its sidecar). */
export type UploadQueueItem = {
  recording_path: string;
  status: string;
  attempts: number;
  last_error: string | null;
  created_at: string;
  updated_at: string;
  key_id: string | null;
  session_id: string | null;
  patient_folder_id: string | null;
  patient_folder_name: string | null;
  return_url: string | null;
  note_type: string | null;
  duration_minutes: number | null;
};

/** A recording as listed from the recordings folder, or the summary of an uploaded one. */
export type RecordingIndexEntry = {
  path: string;
  title: string;
  created_at: string;
  duration_minutes: number | null;
  status: string;
  attempts: number;
  last_error: string | null;
  encrypted: boolean;
  patient_folder_id: string | null;
  patient_folder_name: string | null;
  note_type: string | null;
  session_id: string | null;
  history_only: boolean;
  sort_key: number;
};

export type UploadFinishedPayload = {
  success: boolean;
  error?: string;
  uploaded_summary?: RecordingIndexEntry;
};

export type RecordingSavedPayload = { path: string; elapsedMs: number };
export type MicLevelPayload = { bins: number[] };
export type AudioCapabilities = { microphone: boolean; system_audio: boolean };

type NoArgs = undefined;
type Command<A, R> = { args: A; reply: R };

export type CommandMap = {
  // session and account
  get_session: Command<NoArgs, Session | null>;
  set_session: Command<{ payload: { token: string; email: string | null } }, null>;
  clear_session: Command<NoArgs, null>;
  start_web_authentication_session: Command<{ path: string | null }, string | null>;
  fetch_backend_settings: Command<NoArgs, null>;
  // window and browser
  open_web: Command<{ path: string | null }, null>;
  show_main_window: Command<NoArgs, null>;
  hide_main_window: Command<NoArgs, null>;
  set_login_window_layout: Command<NoArgs, null>;
  set_modal_window_layout: Command<NoArgs, null>;
  set_widget_window_layout: Command<NoArgs, null>;
  // recording context and links
  get_recording_context: Command<NoArgs, RecordingContext | null>;
  set_recording_context: Command<{ payload: RecordingContext }, null>;
  drain_pending_deep_links: Command<NoArgs, string[]>;
  list_client_folders: Command<NoArgs, ClientFolder[]>;
  create_recording_session: Command<{ payload: CreateRecordingSessionPayload }, CreateRecordingSessionResponse>;
  ack_desktop_handshake: Command<{ handshakeToken: string }, null>;
  push_desktop_recording_status: Command<NoArgs, null>;
  // recording
  start_recording: Command<NoArgs, boolean>;
  stop_recording: Command<NoArgs, boolean>;
  pause_recording: Command<NoArgs, boolean>;
  resume_recording: Command<NoArgs, boolean>;
  get_recording_state: Command<NoArgs, boolean>;
  get_pause_state: Command<NoArgs, boolean>;
  get_recording_status: Command<NoArgs, RecordingStatus>;
  get_recording_clock: Command<NoArgs, RecordingClockStatus>;
  finalize_recording: Command<{ path: string; durationMinutes: number | null }, null>;
  // audio and preferences
  get_audio_devices: Command<NoArgs, AudioDevice[]>;
  get_current_device: Command<NoArgs, string>;
  set_audio_device: Command<{ deviceId: string | null }, string>;
  get_audio_gain: Command<NoArgs, number>;
  set_audio_gain: Command<{ gain: number }, number>;
  get_record_system_audio: Command<NoArgs, boolean>;
  set_record_system_audio: Command<{ value: boolean }, boolean>;
  get_avoid_bluetooth_input: Command<NoArgs, boolean>;
  set_avoid_bluetooth_input: Command<{ value: boolean }, boolean>;
  get_macos_audio_recording_capabilities: Command<NoArgs, AudioCapabilities>;
  ensure_microphone_permission: Command<NoArgs, boolean>;
  ensure_screen_recording_permission: Command<NoArgs, boolean>;
  get_backend_model: Command<NoArgs, string>;
  set_backend_model: Command<{ model: string }, string>;
  get_auto_send_to_transcription: Command<NoArgs, boolean>;
  set_auto_send_to_transcription: Command<{ value: boolean }, boolean>;
  get_default_note_type: Command<NoArgs, string>;
  set_default_note_type: Command<{ noteType: string }, string>;
  // uploads and recordings
  list_upload_queue: Command<NoArgs, UploadQueueItem[]>;
  delete_upload_entry: Command<{ path: string; deleteFile: boolean }, boolean>;
  retry_upload: Command<{ path: string }, null>;
  upload_recording: Command<{ path: string }, null>;
  upload_last_recording: Command<NoArgs, null>;
  upload_last_recording_background: Command<NoArgs, null>;
  list_recordings: Command<NoArgs, RecordingIndexEntry[]>;
  get_recordings_dir: Command<NoArgs, string>;
  get_backend_log_tail: Command<{ maxLines: number | null }, string>;
  // framework services
  'plugin:deep-link|get_current': Command<NoArgs, string[] | null>;
  'plugin:opener|open_url': Command<{ url: string }, null>;
  'plugin:opener|reveal_item_in_dir': Command<{ path: string }, null>;
};

export type EventMap = {
  'recording-status-changed': RecordingStatus | null;
  'recording-saved': RecordingSavedPayload | string;
  'mic-input-level': MicLevelPayload;
  'upload-finished': UploadFinishedPayload;
  'critical-banner': string;
  'deep-link-opened': string;
  'deep-link://new-url': string[] | null;
};

export type CommandName = keyof CommandMap;
export type ArgsOf<C extends CommandName> = CommandMap[C]['args'];
export type ReplyOf<C extends CommandName> = CommandMap[C]['reply'];
export type EventName = keyof EventMap;

/** The argument list of a command: nothing for a command without arguments. */
export type InvokeArgs<C extends CommandName> = ArgsOf<C> extends NoArgs ? [] : [args: ArgsOf<C>];

export type NativeEvent<E extends EventName> = { event: E; id: number; payload: EventMap[E] };
export type Unlisten = () => void;

export type NativeBridge = {
  /** True when the native side injected its global into this page. */
  available: boolean;
  invoke: <C extends CommandName>(command: C, ...args: InvokeArgs<C>) => Promise<ReplyOf<C>>;
  listen: <E extends EventName>(event: E, handler: (event: NativeEvent<E>) => void) => Promise<Unlisten>;
};

type InjectedGlobal = {
  core?: { invoke?: (command: string, args?: object) => Promise<unknown> };
  event?: { listen?: (event: string, handler: (event: never) => void) => Promise<Unlisten> };
};

export const BRIDGE_UNAVAILABLE_TEXT = 'The native bridge is not available';

const fallbackBridge: NativeBridge = {
  available: false,
  invoke: () => Promise.reject(new Error(BRIDGE_UNAVAILABLE_TEXT)),
  listen: () => Promise.reject(new Error(BRIDGE_UNAVAILABLE_TEXT)),
};

/** The typed bridge over the injected global, or one that rejects every call. */
export function resolveNativeBridge(scope: unknown): NativeBridge {
  const injected = (scope as { GalvoRueNative?: InjectedGlobal } | undefined)?.GalvoRueNative;
  const invoke = injected?.core?.invoke;
  const listen = injected?.event?.listen;
  if (typeof invoke !== 'function' || typeof listen !== 'function') return fallbackBridge;
  return {
    available: true,
    invoke: ((command: string, args?: object) =>
      args === undefined ? invoke(command) : invoke(command, args)) as NativeBridge['invoke'],
    listen: ((event: string, handler: (event: never) => void) => listen(event, handler)) as NativeBridge['listen'],
  };
}

/** Chosen once, when the component mounts, and kept for its whole life. */
export function useNativeBridge(): NativeBridge {
  const [bridge] = useState(() => resolveNativeBridge(typeof window === 'undefined' ? undefined : window));
  return bridge;
}

/** The text of a rejected call: the native side rejects with a plain string. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/**
 * Whether a saved recording is sent on its own. A setting that cannot be read counts as on,
 * as the native save step counts it.
 */
export async function readAutoSend(bridge: NativeBridge): Promise<boolean> {
  return Boolean(await bridge.invoke('get_auto_send_to_transcription').catch(() => true));
}
