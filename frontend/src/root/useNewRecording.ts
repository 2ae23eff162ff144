// The New recording dialog's side of the root: the client folders it offers, and the
// step that opens a backend session for the choice, files the recording under it and
// starts it.
import { useCallback, useEffect, useState } from 'react';
import type { ClientFolder, NativeBridge } from '../lib/native';
import type { StartRequest } from '../components/uiTypes';
import { errorText } from '../lib/native';
import type { ReportFailure } from './useFailureToast';

type Steps = {
  onStart: () => Promise<void>;
  pushStatus: () => void;
};

function warn(what: string, error: unknown) {
  console.warn(`[GalvoRue UI] ${what}`, error);
}

export function useNewRecording(bridge: NativeBridge, reportFailure: ReportFailure, { onStart, pushStatus }: Steps) {
  const [clients, setClients] = useState<ClientFolder[]>([]);
  const [newRecordingOpen, setNewRecordingOpen] = useState(false);

  const loadClients = useCallback(async (): Promise<ClientFolder[]> => {
    try {
      const reply = await bridge.invoke('list_client_folders');
      const list = Array.isArray(reply) ? reply : [];
      setClients(list);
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

  useEffect(() => {
    if (newRecordingOpen) void loadClients();
  }, [newRecordingOpen, loadClients]);

  const onStartRecording = useCallback(
    async ({ noteType, saveTo }: StartRequest) => {
      const client = saveTo == null ? undefined : clients.find((folder) => String(folder.id) === String(saveTo));
      const clientId = saveTo != null && saveTo !== '' ? Number(saveTo) : null;
      try {
        const reply = await bridge.invoke('create_recording_session', {
          payload: { client_id: clientId, note_type: noteType || null },
        });
        const replyName = typeof reply.patient_folder_name === 'string' ? reply.patient_folder_name.trim() : '';
        await bridge.invoke('set_recording_context', {
          payload: {
            session_id: String(reply.session_id),
            patient_folder_id: reply.patient_folder_id == null ? null : String(reply.patient_folder_id),
            patient_folder_name: client?.name?.trim() || replyName || null,
            return_url: reply.return_url || null,
            note_type: noteType || null,
            summary_type: reply.summary_type || null,
          },
        });
      } catch (error) {
        reportFailure('Could not set recording options', error);
        return;
      }
      pushStatus();
      setNewRecordingOpen(false);
      await onStart();
    },
    [bridge, reportFailure, clients, onStart, pushStatus],
  );

  return { clients, newRecordingOpen, setNewRecordingOpen, loadClients, clearClients, onNewRecording, onStartRecording };
}
