import Button from '../components/Button';
import Icon from '../components/Icon';
import Modal from '../components/Modal';
import type { PendingSignIn } from './useDeepLinks';

type Props = {
  signIn: PendingSignIn | null;
  onConfirm: () => void;
  onDecline: () => void;
};

/**
 * Asks before a sign-in link that this page did not ask for switches the account. The
 * link's token cannot be checked against the e-mail address it carries, so the prompt
 * vouches for neither.
 */
export default function ConfirmSignInModal({ signIn, onConfirm, onDecline }: Props) {
  return (
    <Modal open={signIn !== null} title="Confirm sign-in" titleIcon={<Icon name="lock-closed" />} onClose={onDecline}>
      <p className="text-sm">
        A sign-in link arrived from outside this window.{' '}
        {signIn?.email ? (
          <>
            It names the account <strong className="confirm-sign-in-email">{signIn.email}</strong>, but GalvoRue
            cannot check here which account the link really signs in to.
          </>
        ) : (
          'It names no account, and GalvoRue cannot check here which account the link signs in to.'
        )}
      </p>
      <p className="text-sm text-fg/70">
        Continue only if you just signed in on the web yourself. Your next recordings go to the account of this link.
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
