import { useMemo, useState } from 'react';
import Button from './Button';
import Icon from './Icon';
import Modal from './Modal';
import type { ClientFolder, StartRequest } from './uiTypes';

export type NewRecordingModalProps = {
  open: boolean;
  onClose: () => void;
  clients?: ClientFolder[];
  defaultNoteType?: string;
  onStartRecording: (request: StartRequest) => void;
};

type Destination = { id: string; label: string };

const UNSORTED: Destination = { id: 'unsorted', label: 'Unsorted Notes' };

const NOTE_TYPES = [
  { value: 'intake_note', label: 'Intake Note' },
  { value: 'progress_note', label: 'Progress Note' },
];

export function destinationsFor(clients: ClientFolder[]): Destination[] {
  return [
    UNSORTED,
    ...clients.map((client) => {
      const id = String(client.id);
      return { id, label: client.name ? String(client.name) : id };
    }),
  ];
}

export function filterDestinations(all: Destination[], search: string): Destination[] {
  const q = search.trim().toLowerCase();
  if (!q) return all;
  return all.filter((entry) => entry.label.toLowerCase().includes(q));
}

function initialNoteType(defaultNoteType: string | undefined): string {
  return defaultNoteType ? defaultNoteType.toLowerCase() : 'progress_note';
}

type DestinationListProps = {
  visible: Destination[];
  chosen: string | null;
  onChoose: (id: string) => void;
};

function DestinationList({ visible, chosen, onChoose }: DestinationListProps) {
  return (
    <div className="new-recording-client-list" role="listbox" aria-label="Save recording to">
      {visible.length === 0 ? (
        <div className="new-recording-client-empty" role="status">
          No matches
        </div>
      ) : (
        visible.map((entry) => {
          const selected = entry.id === chosen;
          return (
            <button
              key={entry.id}
              type="button"
              role="option"
              aria-selected={selected}
              className={selected ? 'new-recording-client-row selected' : 'new-recording-client-row'}
              title={entry.label}
              onClick={() => onChoose(entry.id)}
            >
              <span className="new-recording-client-name">{entry.label}</span>
            </button>
          );
        })
      )}
    </div>
  );
}

export default function NewRecordingModal({
  open,
  onClose,
  clients = [],
  defaultNoteType = 'progress_note',
  onStartRecording,
}: NewRecordingModalProps) {
  const [noteType, setNoteType] = useState(() => initialNoteType(defaultNoteType));
  const [destination, setDestination] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [openedWith, setOpenedWith] = useState<{ open: boolean; defaultNoteType: string }>({
    open: false,
    defaultNoteType,
  });

  // Reset while rendering, so an opening never paints the choices of the previous one.
  if (openedWith.open !== open || (open && openedWith.defaultNoteType !== defaultNoteType)) {
    setOpenedWith({ open, defaultNoteType });
    if (open) {
      setNoteType(initialNoteType(defaultNoteType));
      setDestination(null);
      setSearch('');
    }
  }

  const all = useMemo(() => destinationsFor(clients), [clients]);
  const visible = filterDestinations(all, search);

  const start = () => {
    if (destination === null) return;
    onStartRecording({ noteType, saveTo: destination === UNSORTED.id ? null : destination });
  };

  return (
    <Modal open={open} title="New Recording" titleIcon={<Icon name="microphone" />} wide onClose={onClose}>
      <p className="new-recording-modal-description">
        <strong>Choose where to save this recording</strong> (required)—select Unsorted Notes or a client folder.
        You can search below to filter. Then pick the note type and start.
      </p>
      <div className="settings-group">
        <label className="settings-label" htmlFor="new-recording-client-search">
          Search clients / folders
        </label>
        <input
          type="search"
          id="new-recording-client-search"
          className="new-recording-search"
          placeholder="Type to filter…"
          autoComplete="off"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      </div>
      <div className="settings-group">
        <span className="new-recording-section-label">Recent</span>
        <DestinationList visible={visible} chosen={destination} onChoose={setDestination} />
      </div>
      <div className="settings-group">
        <span className="settings-label">Note type</span>
        <div className="new-recording-options" role="group" aria-label="Note type">
          {NOTE_TYPES.map((option) => (
            <button
              key={option.value}
              type="button"
              className={option.value === noteType ? 'new-recording-option-btn active' : 'new-recording-option-btn'}
              aria-pressed={option.value === noteType}
              onClick={() => setNoteType(option.value)}
            >
              {option.label}
            </button>
          ))}
        </div>
      </div>
      <div className="new-recording-modal-actions">
        <Button variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <Button variant="start" leftIcon={<Icon name="microphone" />} disabled={destination === null} onClick={start}>
          Start Recording
        </Button>
      </div>
    </Modal>
  );
}
