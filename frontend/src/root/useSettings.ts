// The Settings dialog's side of the root: the microphone and its gain, the audio and
// summary preferences, each read from the native side and written back on change.
import { useCallback, useState } from 'react';
import type { AudioDevice, NativeBridge } from '../lib/native';
import type { ReportFailure } from './useFailureToast';

function warn(what: string, error: unknown) {
  console.warn(`[GalvoRue UI] ${what}`, error);
}

export function useSettings(bridge: NativeBridge, reportFailure: ReportFailure, loadUploads: () => Promise<void>) {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  const [selectedDeviceId, setSelectedDeviceId] = useState('');
  const [gain, setGain] = useState(1);
  const [backendModel, setBackendModel] = useState('soap');
  const [autoSendToTranscription, setAutoSendToTranscription] = useState(true);
  const [defaultNoteType, setDefaultNoteType] = useState('progress_note');
  const [recordSystemAudio, setRecordSystemAudio] = useState(true);
  const [avoidBluetoothInput, setAvoidBluetoothInput] = useState(true);

  const loadDevices = useCallback(async () => {
    try {
      const list = await bridge.invoke('get_audio_devices');
      setDevices(Array.isArray(list) ? list : []);
      setSelectedDeviceId((await bridge.invoke('get_current_device')) || '');
    } catch (error) {
      warn('get_audio_devices failed:', error);
    }
  }, [bridge]);

  const loadGain = useCallback(async () => {
    try {
      setGain(Number(await bridge.invoke('get_audio_gain')) || 1);
    } catch (error) {
      warn('get_audio_gain failed:', error);
    }
  }, [bridge]);

  const refreshSettings = useCallback(async () => {
    try {
      const [model, autoSend, noteType, systemAudio, avoidBluetooth] = await Promise.all([
        bridge.invoke('get_backend_model').catch(() => 'soap'),
        bridge.invoke('get_auto_send_to_transcription').catch(() => true),
        bridge.invoke('get_default_note_type').catch(() => 'progress_note'),
        bridge.invoke('get_record_system_audio').catch(() => true),
        bridge.invoke('get_avoid_bluetooth_input').catch(() => true),
      ]);
      setBackendModel(typeof model === 'string' ? model.toLowerCase() : 'soap');
      setAutoSendToTranscription(Boolean(autoSend));
      setDefaultNoteType(typeof noteType === 'string' ? noteType : 'progress_note');
      setRecordSystemAudio(systemAudio !== false);
      setAvoidBluetoothInput(avoidBluetooth !== false);
    } catch (error) {
      warn('refreshSettings failed:', error);
    }
  }, [bridge]);

  const onSettings = useCallback(async () => {
    setSettingsOpen(true);
    await loadUploads();
    await loadDevices();
    await loadGain();
    await refreshSettings();
  }, [loadUploads, loadDevices, loadGain, refreshSettings]);

  const onSetDevice = useCallback(
    async (deviceId: string) => {
      setSelectedDeviceId(deviceId);
      try {
        await bridge.invoke('set_audio_device', { deviceId });
      } catch (error) {
        reportFailure('Device set failed', error);
      }
    },
    [bridge, reportFailure],
  );

  const onSetGain = useCallback(
    async (value: number) => {
      setGain(value);
      try {
        await bridge.invoke('set_audio_gain', { gain: value });
      } catch (error) {
        reportFailure('Gain set failed', error);
      }
    },
    [bridge, reportFailure],
  );

  const onSetBackendModel = useCallback(
    async (model: string) => {
      try {
        setBackendModel((await bridge.invoke('set_backend_model', { model })) || model);
      } catch (error) {
        reportFailure(null, error);
      }
    },
    [bridge, reportFailure],
  );

  const onSetAutoSendToTranscription = useCallback(
    async (value: boolean) => {
      try {
        await bridge.invoke('set_auto_send_to_transcription', { value });
        setAutoSendToTranscription(value);
      } catch (error) {
        reportFailure(null, error);
      }
    },
    [bridge, reportFailure],
  );

  const onSetDefaultNoteType = useCallback(
    async (noteType: string) => {
      try {
        setDefaultNoteType((await bridge.invoke('set_default_note_type', { noteType })) || noteType);
      } catch (error) {
        reportFailure(null, error);
      }
    },
    [bridge, reportFailure],
  );

  const onSetRecordSystemAudio = useCallback(
    async (value: boolean) => {
      try {
        setRecordSystemAudio(Boolean(await bridge.invoke('set_record_system_audio', { value })));
      } catch (error) {
        reportFailure(null, error);
      }
    },
    [bridge, reportFailure],
  );

  const onSetAvoidBluetoothInput = useCallback(
    async (value: boolean) => {
      try {
        setAvoidBluetoothInput(Boolean(await bridge.invoke('set_avoid_bluetooth_input', { value })));
      } catch (error) {
        reportFailure(null, error);
      }
    },
    [bridge, reportFailure],
  );

  return {
    settingsOpen,
    setSettingsOpen,
    devices,
    selectedDeviceId,
    gain,
    backendModel,
    autoSendToTranscription,
    defaultNoteType,
    recordSystemAudio,
    avoidBluetoothInput,
    loadDevices,
    loadGain,
    refreshSettings,
    onSettings,
    onSetDevice,
    onSetGain,
    onSetBackendModel,
    onSetAutoSendToTranscription,
    onSetDefaultNoteType,
    onSetRecordSystemAudio,
    onSetAvoidBluetoothInput,
  };
}
