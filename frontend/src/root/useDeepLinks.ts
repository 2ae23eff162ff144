// Links from the web application (sign-in, record, record controls, views) and the
// sign-in step that leads to one. A sign-in link switches the account the next
// recordings go to, so it is taken without asking only while a sign-in started here
// is pending; any other is confirmed by the clinician first, and none is taken while
// a recording runs.
import { useCallback, useEffect, useRef } from 'react';
import type { ClientFolder, NativeBridge, RecordingStatus, Unlisten } from '../lib/native';
import { buildLoginPath, overlongRecordField, parseDeepLink } from '../lib/deepLinks';
import type { RecordLinkParams } from '../lib/deepLinks';
import type { AddToast } from './useToasts';
import { backendClientId } from '../lib/clientId';
import type { BackendClientId } from '../lib/native';

export const REPEAT_WINDOW_MS = 1200;
export const SIGN_IN_PENDING_MS = 15 * 60 * 1000;

export const RECORDING_BLOCKS_SIGN_IN_TEXT =
  'Sign-in link ignored: a recording is in progress. Finish it before switching accounts.';
export const RECORD_LINK_SIGNED_OUT_TEXT = 'Record link ignored: sign in first, then open the link again.';

const RECORD_FIELD_NAMES: Record<keyof RecordLinkParams, string> = {
  session_id: 'session id',
  client_id: 'client id',
  patient_folder_id: 'client folder id',
  patient_folder_name: 'client name',
  return_url: 'return address',
  note_type: 'note type',
  summary_type: 'summary type',
  handshake: 'handshake',
};

/** A record link with a field too long to keep starts nothing. */
export function recordLinkTooLongText(field: keyof RecordLinkParams): string {
  return `Record link not used: its ${RECORD_FIELD_NAMES[field]} is too long.`;
}

/**
 * Set once this window's page has read the launch link. A reload keeps it (it lives as
 * long as the window), so the launch link is not taken a second time.
 */
export const LAUNCH_LINK_TAKEN_KEY = 'galvorue.launchLinkTaken';

function launchLinkTaken(): boolean {
  try {
    return sessionStorage.getItem(LAUNCH_LINK_TAKEN_KEY) === '1';
  } catch {
    return false;
  }
}

function markLaunchLinkTaken() {
  try {
    sessionStorage.setItem(LAUNCH_LINK_TAKEN_KEY, '1');
  } catch {
    // without storage a reload may offer the launch link again; the repeat guard remains
  }
}

export type PendingSignIn = { token: string; email: string | null };

type Steps = {
  bridge: NativeBridge;
  addToast: AddToast;
  status: RecordingStatus;
  loadSession: () => Promise<void>;
  loadUploads: () => Promise<void>;
  loadClients: () => Promise<ClientFolder[]>;
  loadRecordingContext: () => Promise<void>;
  onStart: () => Promise<void>;
  onOpenWeb: (path?: string | null) => Promise<void>;
  pendingSignIn: PendingSignIn | null;
  setPendingSignIn: (signIn: PendingSignIn | null) => void;
};

function blankToNull(value: string | null): string | null {
  return value && value.trim() ? value : null;
}

/** A link's client id, sent to the backend as it gave it: a whole number as a number, any other id as text. */
function clientIdOf(value: string | null): BackendClientId | null {
  if (value == null || !value.trim()) return null;
  return backendClientId(value);
}

export function useDeepLinks(steps: Steps) {
  const { bridge, addToast, status, loadSession, loadUploads, loadClients, loadRecordingContext, onStart, onOpenWeb } =
    steps;
  const { pendingSignIn, setPendingSignIn } = steps;
  const lastDeepLink = useRef<{ url: string; at: number } | null>(null);
  const recordLinkBusy = useRef(false);
  const signInPendingUntil = useRef(0);
  const recordingNow = useRef(false);

  useEffect(() => {
    recordingNow.current = status.is_recording;
  }, [status.is_recording]);

  const isRecording = useCallback(async () => {
    try {
      return Boolean(await bridge.invoke('get_recording_state')) || recordingNow.current;
    } catch {
      return recordingNow.current;
    }
  }, [bridge]);

  // A record link must know for sure: an unknown state stops it with the failure.
  const recordingRuns = useCallback(
    async () => Boolean(await bridge.invoke('get_recording_state')) || recordingNow.current,
    [bridge],
  );

  const completeSignIn = useCallback(
    async ({ token, email }: PendingSignIn) => {
      await bridge.invoke('set_session', { payload: { token, email: email || null } });
      await loadSession();
      try {
        await bridge.invoke('fetch_backend_settings');
      } catch (error) {
        console.warn('[GalvoRue UI] fetch_backend_settings failed:', error);
      }
      addToast('success', 'Logged in');
      await bridge.invoke('show_main_window');
    },
    [bridge, addToast, loadSession],
  );

  const handleAuthLink = useCallback(
    async (signIn: PendingSignIn) => {
      if (await isRecording()) {
        addToast('warning', RECORDING_BLOCKS_SIGN_IN_TEXT);
        return;
      }
      if (Date.now() < signInPendingUntil.current) {
        signInPendingUntil.current = 0;
        await completeSignIn(signIn);
        return;
      }
      setPendingSignIn(signIn);
      await bridge.invoke('show_main_window').catch(() => {});
    },
    [bridge, addToast, isRecording, completeSignIn, setPendingSignIn],
  );

  const handleViewLink = useCallback(
    async (view: 'uploads' | 'sessions' | 'clients') => {
      await bridge.invoke('show_main_window');
      try {
        await bridge.invoke('open_web', { path: view });
      } catch (error) {
        addToast('error', `Open web failed: ${String(error)}`);
      }
      if (view === 'uploads') await loadUploads();
      else if (view === 'clients') await loadClients();
    },
    [bridge, addToast, loadUploads, loadClients],
  );

  const handleRecordLink = useCallback(
    async (link: RecordLinkParams) => {
      await bridge.invoke('show_main_window');
      // Refused before anything starts: the recording could never be filed under this context.
      const overlong = overlongRecordField(link);
      if (overlong) {
        addToast('warning', recordLinkTooLongText(overlong));
        return;
      }
      // Nobody signed in: nothing is started, so nothing records or uploads unattributed.
      if ((await bridge.invoke('get_session')) == null) {
        addToast('warning', RECORD_LINK_SIGNED_OUT_TEXT);
        return;
      }
      const handshake = link.handshake?.trim();
      if (handshake) await bridge.invoke('ack_desktop_handshake', { handshakeToken: handshake });
      // A context set now would be written onto the recording already running.
      if (await recordingRuns()) {
        addToast('warning', 'Recording already in progress');
        return;
      }
      let sessionId = blankToNull(link.session_id);
      let folderId = blankToNull(link.patient_folder_id);
      let returnUrl = blankToNull(link.return_url);
      const noteType = blankToNull(link.note_type);
      let summaryType = blankToNull(link.summary_type);
      let folderName = link.patient_folder_name?.trim() || null;
      if (!sessionId) {
        const reply = await bridge.invoke('create_recording_session', {
          payload: { client_id: clientIdOf(link.client_id), note_type: noteType ?? 'Progress Note' },
        });
        sessionId = reply.session_id == null ? null : String(reply.session_id);
        folderId = reply.patient_folder_id == null ? null : String(reply.patient_folder_id);
        returnUrl = reply.return_url ?? null;
        summaryType = reply.summary_type ?? null;
        folderName = reply.patient_folder_name?.trim() || folderName;
      }
      if (!sessionId) {
        addToast('error', 'Record link missing session or client. Use the web Record button or New Recording.');
        return;
      }
      const clients = await loadClients();
      const wantedFolder = folderId?.trim();
      if (folderName == null && wantedFolder && wantedFolder !== '0') {
        folderName = clients.find((client) => String(client.id) === wantedFolder)?.name ?? null;
      }
      await bridge.invoke('set_recording_context', {
        payload: {
          session_id: sessionId,
          patient_folder_id: folderId,
          patient_folder_name: folderName,
          return_url: returnUrl,
          note_type: noteType,
          summary_type: summaryType,
        },
      });
      await loadRecordingContext();
      await bridge.invoke('push_desktop_recording_status').catch(() => {});
      await onStart();
    },
    [bridge, addToast, recordingRuns, loadClients, loadRecordingContext, onStart],
  );

  const handleDeepLink = useCallback(
    async (url: string) => {
      const now = Date.now();
      const last = lastDeepLink.current;
      if (last && last.url === url && now - last.at < REPEAT_WINDOW_MS) return;
      lastDeepLink.current = { url, at: now };
      const link = parseDeepLink(url);
      if (!link) return;
      if (link.kind === 'record') {
        if (recordLinkBusy.current) return;
        recordLinkBusy.current = true;
      }
      try {
        switch (link.kind) {
          case 'view':
            await handleViewLink(link.view);
            break;
          case 'auth':
            if (link.token) await handleAuthLink({ token: link.token, email: link.email });
            break;
          case 'record_control':
            await bridge.invoke('show_main_window');
            if (link.action === 'pause') await bridge.invoke('pause_recording');
            else if (link.action === 'resume') await bridge.invoke('resume_recording');
            else await bridge.invoke('stop_recording');
            break;
          case 'record':
            await handleRecordLink(link);
            break;
        }
      } catch (error) {
        addToast('error', `Deep link failed: ${String(error)}`);
      } finally {
        if (link.kind === 'record') recordLinkBusy.current = false;
      }
    },
    [bridge, addToast, handleViewLink, handleAuthLink, handleRecordLink],
  );

  // The intake below is registered once per page life; it reaches the current handler.
  const handleLatest = useRef(handleDeepLink);
  useEffect(() => {
    handleLatest.current = handleDeepLink;
  }, [handleDeepLink]);

  // Listeners first, then what arrived before them: a link that lands in between is
  // delivered twice at worst, and the repeat guard absorbs that. Once the queue was
  // read, each later link also empties it: a link handled from its event is not
  // queued any more when the page reloads, so the reload does not take it again.
  useEffect(() => {
    let alive = true;
    let queueRead = false;
    const releases: Unlisten[] = [];
    const handle = (url: string) => handleLatest.current(url);
    const handleAll = async (urls: unknown) => {
      if (!Array.isArray(urls)) return;
      for (const url of urls) if (alive && typeof url === 'string') await handle(url);
    };
    const onEvent = async (urls: unknown) => {
      if (queueRead) await bridge.invoke('drain_pending_deep_links').catch(() => []);
      await handleAll(urls);
    };
    const register = async () => {
      const onNewUrl = await bridge.listen('deep-link://new-url', (event) => void onEvent(event.payload));
      if (!alive) return onNewUrl();
      releases.push(onNewUrl);
      const onOpened = await bridge.listen('deep-link-opened', (event) => {
        if (typeof event.payload === 'string' && event.payload) void onEvent([event.payload]);
      });
      if (alive) releases.push(onOpened);
      else onOpened();
    };
    (async () => {
      await register().catch((error: unknown) => console.warn('[GalvoRue UI] deep link listener setup failed:', error));
      if (!alive) return;
      const queued = await bridge.invoke('drain_pending_deep_links').catch(() => []);
      queueRead = true;
      await handleAll(queued);
      if (!alive || launchLinkTaken()) return;
      markLaunchLinkTaken();
      await handleAll(await bridge.invoke('plugin:deep-link|get_current').catch(() => null));
    })();
    return () => {
      alive = false;
      for (const release of releases.splice(0)) release();
    };
  }, [bridge]);

  const signIn = useCallback(async () => {
    const loginPath = buildLoginPath();
    signInPendingUntil.current = Date.now() + SIGN_IN_PENDING_MS;
    try {
      const reply = await bridge.invoke('start_web_authentication_session', { path: loginPath });
      if (typeof reply === 'string' && reply.trim()) {
        await handleDeepLink(reply.trim());
        return;
      }
    } catch (error) {
      console.warn('[GalvoRue UI] system sign-in sheet unavailable or cancelled:', error);
    }
    await onOpenWeb(loginPath);
  }, [bridge, handleDeepLink, onOpenWeb]);

  const confirmSignIn = useCallback(async () => {
    const signIn = pendingSignIn;
    setPendingSignIn(null);
    if (!signIn) return;
    if (await isRecording()) {
      addToast('warning', RECORDING_BLOCKS_SIGN_IN_TEXT);
      return;
    }
    try {
      await completeSignIn(signIn);
    } catch (error) {
      addToast('error', `Deep link failed: ${String(error)}`);
    }
  }, [pendingSignIn, setPendingSignIn, isRecording, addToast, completeSignIn]);

  const declineSignIn = useCallback(() => {
    setPendingSignIn(null);
    addToast('info', 'Sign-in link ignored');
  }, [addToast, setPendingSignIn]);

  return { signIn, handleDeepLink, confirmSignIn, declineSignIn };
}
