import { describe, expect, it, vi } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import NewRecordingModal from './NewRecordingModal';
import type { NewRecordingModalProps } from './NewRecordingModal';

const CLIENTS = [
  { id: '42', name: 'Jane Roe' },
  { id: 7, name: '' },
  { id: '9', name: 'Gus Unser' },
];

function renderModal(overrides: Partial<NewRecordingModalProps> = {}) {
  const props: NewRecordingModalProps = {
    open: true,
    onClose: vi.fn(),
    clients: CLIENTS,
    onStartRecording: vi.fn(),
    ...overrides,
  };
  return { ...render(<NewRecordingModal {...props} />), props };
}

const rows = () =>
  within(screen.getByRole('listbox', { name: 'Save recording to' }))
    .queryAllByRole('option')
    .map((row) => row.textContent);
const activeNoteType = () =>
  within(screen.getByRole('group', { name: 'Note type' }))
    .getAllByRole('button')
    .filter((button) => button.classList.contains('active'))
    .map((button) => button.textContent);

describe('NewRecordingModal', () => {
  it('lists Unsorted Notes first, then the clients in order, a nameless one under its id', () => {
    renderModal();
    expect(screen.getByRole('dialog', { name: 'New Recording' })).toHaveClass('modal-content-wide');
    expect(rows()).toEqual(['Unsorted Notes', 'Jane Roe', '7', 'Gus Unser']);
    expect(screen.getByRole('searchbox', { name: 'Search clients / folders' })).toHaveAttribute(
      'placeholder',
      'Type to filter…',
    );
  });

  it.each([
    ['INTAKE_NOTE', 'Intake Note'],
    ['', 'Progress Note'],
    [undefined, 'Progress Note'],
    ['progress_note', 'Progress Note'],
  ])('a default note type of %j preselects %s', (defaultNoteType, label) => {
    renderModal({ defaultNoteType });
    expect(activeNoteType()).toEqual([label]);
  });

  it.each([
    [' UNS ', ['Unsorted Notes', 'Gus Unser']],
    ['roe', ['Jane Roe']],
    ['7', ['7']],
    ['', ['Unsorted Notes', 'Jane Roe', '7', 'Gus Unser']],
  ])('the search %j shows %j', async (text, expected) => {
    renderModal();
    if (text) await userEvent.type(screen.getByRole('searchbox'), text);
    expect(rows()).toEqual(expected);
  });

  it('keeps a hidden choice: "No matches" shows and Start still sends the chosen folder', async () => {
    const user = userEvent.setup();
    const { props } = renderModal();
    const start = screen.getByRole('button', { name: 'Start Recording' });
    expect(start).toBeDisabled();
    await user.click(screen.getByRole('option', { name: 'Jane Roe' }));
    expect(screen.getByRole('option', { name: 'Jane Roe' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('option', { name: 'Jane Roe' })).toHaveClass('selected');
    await user.click(screen.getByRole('button', { name: 'Intake Note' }));
    await user.type(screen.getByRole('searchbox'), 'zzz');
    expect(screen.getByRole('status')).toHaveTextContent('No matches');
    expect(start).toBeEnabled();
    await user.click(start);
    expect(props.onStartRecording).toHaveBeenCalledWith({ noteType: 'intake_note', saveTo: '42' });
  });

  it('sends no folder for Unsorted Notes', async () => {
    const user = userEvent.setup();
    const { props } = renderModal({ clients: [] });
    await user.click(screen.getByRole('option', { name: 'Unsorted Notes' }));
    await user.click(screen.getByRole('button', { name: 'Start Recording' }));
    expect(props.onStartRecording).toHaveBeenCalledWith({ noteType: 'progress_note', saveTo: null });
  });

  it('clears search, choice and note type when closed and opened again', async () => {
    const user = userEvent.setup();
    const { rerender, props } = renderModal();
    await user.click(screen.getByRole('option', { name: 'Jane Roe' }));
    await user.click(screen.getByRole('button', { name: 'Intake Note' }));
    await user.type(screen.getByRole('searchbox'), 'jane');
    rerender(<NewRecordingModal {...props} open={false} />);
    rerender(<NewRecordingModal {...props} open />);
    expect(screen.getByRole('searchbox')).toHaveValue('');
    expect(screen.getByRole('button', { name: 'Start Recording' })).toBeDisabled();
    expect(activeNoteType()).toEqual(['Progress Note']);
  });

  it('starts over when the default note type changes while open', async () => {
    const { rerender, props } = renderModal({ defaultNoteType: 'progress_note' });
    await userEvent.click(screen.getByRole('option', { name: 'Jane Roe' }));
    rerender(<NewRecordingModal {...props} defaultNoteType="intake_note" />);
    expect(activeNoteType()).toEqual(['Intake Note']);
    expect(screen.getByRole('button', { name: 'Start Recording' })).toBeDisabled();
  });

  it('Cancel and the close button call onClose without starting anything', async () => {
    const user = userEvent.setup();
    const { props } = renderModal();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(props.onClose).toHaveBeenCalledTimes(2);
    expect(props.onStartRecording).not.toHaveBeenCalled();
  });

  it('cuts a long client name with its full text as the tooltip', () => {
    const long = 'A'.repeat(200);
    renderModal({ clients: [{ id: '1', name: long }] });
    const row = screen.getByRole('option', { name: long });
    expect(row).toHaveAttribute('title', long);
    expect(row.querySelector('.new-recording-client-name')).toHaveTextContent(long);
  });
});
