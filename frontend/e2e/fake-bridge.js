// A stand-in for the native side, injected before the page script as the real bridge
// is. It records every call in window.__fake.calls, answers each command from a reply
// table and fires events on request. A reply is {value: x}, {reject: "text"} or "hold"
// (kept until the test settles it). Several replies for one command are used in turn,
// the last one staying. Replies set in window.__fakeReplies before this script runs
// override the defaults, which describe a signed-out machine with nothing recording.
(() => {
  const defaults = {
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
      value: { session_id: 7001, patient_folder_id: 42, patient_folder_name: null, return_url: 'https://web.test/s/7001', summary_type: 'soap' },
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
    get_audio_devices: { value: [{ id: 'Built-in Microphone', name: 'Built-in Microphone', is_default: true, is_likely_bluetooth: false }] },
    get_current_device: { value: 'Built-in Microphone' },
    set_audio_device: { value: 'Built-in Microphone' },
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

  const replies = new Map();
  const calls = [];
  const held = [];
  const handlers = new Map();
  let nextHandler = 1;

  function setReplies(table) {
    for (const [cmd, spec] of Object.entries(table)) replies.set(cmd, Array.isArray(spec) ? [...spec] : [spec]);
  }

  function nextReply(cmd) {
    const queue = replies.get(cmd);
    if (!queue) return { reject: `Command ${cmd} not found` };
    return queue.length > 1 ? queue.shift() : queue[0];
  }

  function clone(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  }

  function invoke(cmd, args) {
    const call = { cmd: String(cmd), args: clone(args), t: Date.now() };
    calls.push(call);
    const spec = nextReply(call.cmd);
    if (spec === 'hold') {
      return new Promise((resolve, reject) => held.push({ call, resolve, reject }));
    }
    if (spec && Object.prototype.hasOwnProperty.call(spec, 'reject')) return Promise.reject(spec.reject);
    return Promise.resolve(clone(spec ? spec.value : null));
  }

  function settle(cmd, outcome) {
    const index = held.findIndex((entry) => entry.call.cmd === cmd);
    if (index < 0) throw new Error(`no held call of ${cmd}`);
    const [entry] = held.splice(index, 1);
    if (Object.prototype.hasOwnProperty.call(outcome, 'reject')) entry.reject(outcome.reject);
    else entry.resolve(clone(outcome.value));
  }

  async function listen(event, handler) {
    const id = nextHandler++;
    handlers.set(id, { event, handler });
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => {
      if (handlers.delete(id)) invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  }

  function emit(event, payload) {
    let delivered = 0;
    for (const [id, entry] of [...handlers]) {
      if (entry.event !== event) continue;
      delivered += 1;
      entry.handler({ event, id, payload: clone(payload) });
    }
    return delivered;
  }

  const api = Object.freeze({
    core: Object.freeze({ invoke: (cmd, args = {}) => invoke(cmd, args) }),
    event: Object.freeze({
      listen,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
    }),
    deepLink: Object.freeze({
      getCurrent: () => invoke('plugin:deep-link|get_current'),
      onOpenUrl: (handler) => listen('deep-link://new-url', (event) => handler(event.payload)),
    }),
    opener: Object.freeze({
      openUrl: (url) => invoke('plugin:opener|open_url', { url }),
      revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { path }),
    }),
  });

  setReplies(defaults);
  if (window.__fakeReplies) setReplies(window.__fakeReplies);

  window.__fake = {
    calls,
    held,
    setReplies,
    emit,
    resolve: (cmd, value) => settle(cmd, { value }),
    reject: (cmd, error) => settle(cmd, { reject: error }),
    heldCommands: () => held.map((entry) => entry.call.cmd),
    listenerCount: (event) => [...handlers.values()].filter((entry) => entry.event === event).length,
    names: () => calls.map((call) => call.cmd),
    clear: () => calls.splice(0, calls.length),
  };
  window.GalvoRueNative = api;
})();
