import Button from '../components/Button';
import Icon from '../components/Icon';
import Modal from '../components/Modal';
import type { PendingSignIn } from './useDeepLinks';

type Props = {
  signIn: PendingSignIn | null;
  onConfirm: () => void;
  onDecline: () => void;
};

/** Asks before a sign-in link that this page did not ask for switches the account. */
export default function ConfirmSignInModal({ signIn, onConfirm, onDecline }: Props) {
  return (
    <Modal open={signIn !== null} title="Confirm sign-in" titleIcon={<Icon name="lock-closed" />} onClose={onDecline}>
      <p className="text-sm">
        {signIn?.email ? (
          <>
            A sign-in link asks to sign GalvoRue in as <strong className="confirm-sign-in-email">{signIn.email}</strong>.
          </>
        ) : (
          'A sign-in link asks to sign GalvoRue in to an account without an e-mail address.'
        )}
      </p>
      <p className="text-sm text-fg/70">
        Continue only if you just signed in from your browser. Your next recordings go to this account.
      </p>
      <div className="new-recording-modal-actions">
        <Button variant="secondary" onClick={onDecline}>
          Cancel
        </Button>
        <Button variant="accent" onClick={onConfirm}>
          Sign in
        </Button>
      </div>
    </Modal>
  );
}
