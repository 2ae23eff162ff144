// The upload queue as the page holds it, and the retry and remove steps on its entries.
import { useCallback, useMemo, useState } from 'react';
import type { NativeBridge, UploadQueueItem } from '../lib/native';
import type { ReportFailure } from './useFailureToast';
import type { AddToast } from './useToasts';
import { FILE_FLOW } from './toastGroups';
import { sameList, unlessSame } from '../lib/unlessSame';

export function useUploads(bridge: NativeBridge, addToast: AddToast, reportFailure: ReportFailure) {
  const [uploads, setUploads] = useState<UploadQueueItem[]>([]);

  const loadUploads = useCallback(async () => {
    try {
      const reply = await bridge.invoke('list_upload_queue');
      setUploads(unlessSame(Array.isArray(reply) ? reply : [], sameList));
    } catch (error) {
      console.warn('[GalvoRue UI] list_upload_queue failed:', error);
      reportFailure('Could not refresh uploads', error);
    }
  }, [bridge, reportFailure]);

  const clearUploads = useCallback(() => setUploads([]), []);

  const onRetryUpload = useCallback(
    async (path: string) => {
      addToast('info', 'Uploading…', FILE_FLOW);
      try {
        // Its success toast comes with the upload-finished event.
        await bridge.invoke('retry_upload', { path });
      } catch (error) {
        reportFailure('Upload failed', error, { limit: 200, ...FILE_FLOW });
      }
      await loadUploads();
    },
    [bridge, addToast, reportFailure, loadUploads],
  );

  const onRemoveUploadEntry = useCallback(
    async (path: string) => {
      try {
        await bridge.invoke('delete_upload_entry', { path, deleteFile: false });
        addToast('info', 'Removed from upload queue');
      } catch (error) {
        reportFailure(null, error);
      }
      await loadUploads();
    },
    [bridge, addToast, reportFailure, loadUploads],
  );

  const loadBackendLogTail = useCallback(() => bridge.invoke('get_backend_log_tail', { maxLines: 160 }), [bridge]);

  const pendingUploadCount = useMemo(
    () => uploads.filter((item) => item.status === 'pending' || item.status === 'failed').length,
    [uploads],
  );

  return { uploads, pendingUploadCount, loadUploads, clearUploads, onRetryUpload, onRemoveUploadEntry, loadBackendLogTail };
}
