// The New recording dialog's side of the root: the client folders it offers, and the
// step that opens a backend session for the choice, files the recording under it and
// starts it. When the service cannot be reached the recording starts all the same,
// filed by client and note type alone; its upload opens the session later, and the
// clinician is told how that upload will go with the current setting.
import { useCallback, useState } from 'react';
import type { ClientFolder, CreateRecordingSessionResponse, NativeBridge, RecordingContext } from '../lib/native';
import type { StartRequest } from '../components/uiTypes';
import { backendClientId } from '../lib/clientId';
import { errorText, readAutoSend } from '../lib/native';
import { isServiceUnreachable } from '../lib/nativeErrors';
import { recordingOfflineText } from './messages';
import type { ReportFailure } from './useFailureToast';
import { sameList, unlessSame } from '../lib/unlessSame';
import type { AddToast } from './useToasts';

type Steps = {
  onStart: () => Promise<void>;
  pushStatus: () => void;
  loadRecordingContext: () => Promise<void>;
};

type Choice = { clientId: string | null; clientName: string | null; noteType: string | null };

function contextOfSession(reply: CreateRecordingSessionResponse, { clientName, noteType }: Choice): RecordingContext {
  const replyName = typeof reply.patient_folder_name === 'string' ? reply.patient_folder_name.trim() : '';
  return {
    session_id: String(reply.session_id),
    patient_folder_id: reply.patient_folder_id == null ? null : String(reply.patient_folder_id),
    patient_folder_name: clientName || replyName || null,
    return_url: reply.return_url || null,
    note_type: noteType,
    summary_type: reply.summary_type || null,
  };
}

function contextWithoutSession({ clientId, clientName, noteType }: Choice): RecordingContext {
  return {
    session_id: null,
    patient_folder_id: clientId,
    patient_folder_name: clientName,
    return_url: null,
    note_type: noteType,
    summary_type: null,
  };
}

function warn(what: string, error: unknown) {
  console.warn(`[GalvoRue UI] ${what}`, error);
}

export function useNewRecording(
  bridge: NativeBridge,
  addToast: AddToast,
  reportFailure: ReportFailure,
  { onStart, pushStatus, loadRecordingContext }: Steps,
) {
  const [clients, setClients] = useState<ClientFolder[]>([]);
  const [newRecordingOpen, setNewRecordingOpen] = useState(false);

  const loadClients = useCallback(async (): Promise<ClientFolder[]> => {
    try {
      const reply = await bridge.invoke('list_client_folders');
      const list = Array.isArray(reply) ? reply : [];
      setClients(unlessSame(list, sameList));
      return list;
    } catch (error) {
      warn('list_client_folders failed:', error);
      setClients([]);
      if (!/no api token|not logged in/i.test(errorText(error))) reportFailure('Clients', error);
      return [];
    }
  }, [bridge, reportFailure]);

  const clearClients = useCallback(() => setClients([]), []);

  const onNewRecording = useCallback(async () => {
    await loadClients();
    setNewRecordingOpen(true);
  }, [loadClients]);

  /** The context for the choice: from a new backend session, or kept here while the service is away. */
  const contextFor = useCallback(
    async (choice: Choice): Promise<RecordingContext> => {
      const clientId = choice.clientId == null ? null : backendClientId(choice.clientId);
      try {
        const reply = await bridge.invoke('create_recording_session', {
          payload: { client_id: clientId, note_type: choice.noteType },
        });
        return contextOfSession(reply, choice);
      } catch (error) {
        if (!isServiceUnreachable(error)) throw error;
        warn('create_recording_session: recording without a session:', error);
        addToast('warning', recordingOfflineText(await readAutoSend(bridge)));
        return contextWithoutSession(choice);
      }
    },
    [bridge, addToast],
  );

  const onStartRecording = useCallback(
    async ({ noteType, saveTo }: StartRequest) => {
      const clientId = saveTo != null && saveTo !== '' ? String(saveTo) : null;
      const client = clientId == null ? undefined : clients.find((folder) => String(folder.id) === clientId);
      const choice = { clientId, clientName: client?.name?.trim() || null, noteType: noteType || null };
      try {
        await bridge.invoke('set_recording_context', { payload: await contextFor(choice) });
      } catch (error) {
        reportFailure('Could not set recording options', error);
        return;
      }
      // The widget names the recording from what the native side now holds.
      await loadRecordingContext();
      pushStatus();
      setNewRecordingOpen(false);
      await onStart();
    },
    [bridge, reportFailure, clients, contextFor, loadRecordingContext, onStart, pushStatus],
  );

  return { clients, newRecordingOpen, setNewRecordingOpen, loadClients, clearClients, onNewRecording, onStartRecording };
}
