/** The shapes these components read from the native side's replies (only the fields they use). */

export type RecordingStatus = {
  is_recording?: boolean;
  is_paused?: boolean;
};

export type RecordingContext = {
  patient_folder_name?: string | null;
  note_type?: string | null;
};

export type ClientFolder = {
  id: string | number;
  name?: string | null;
};

export type AudioDevice = {
  id: string;
  name: string;
  is_default?: boolean;
  is_likely_bluetooth?: boolean;
};

export type UploadQueueItem = {
  recording_path: string;
  status: string;
  attempts?: number;
  last_error?: string | null;
  updated_at?: string | null;
};

export type StartRequest = {
  noteType: string;
  saveTo: string | null;
};
