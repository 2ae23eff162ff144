import type { ToastOptions } from './useToasts';

/** Stopping, saving and uploading one recording: one toast at a time, each step in place of the last. */
export const FILE_FLOW: ToastOptions = { group: 'recording-file' };
