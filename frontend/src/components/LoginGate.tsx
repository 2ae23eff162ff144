import { useState } from 'react';
import logoUrl from '../assets/Faviocon_Galvorue.png';
import Button from './Button';
import Icon from './Icon';

export type LoginGateProps = {
  /** Opens the web sign-in page; the sign-in comes back through a link. */
  onSignIn: () => void | Promise<void>;
};

export const LOGIN_COPY =
  'You need to sign in to use GalvoRue. “Sign in” opens the sign-in page in your default browser; once you have signed in there, GalvoRue continues here.';

export const WAITING_FOR_SIGN_IN =
  'Your browser was opened on the sign-in page. Waiting for the sign-in to come back…';

/** The signed-out screen. Its button may be pressed again while a sign-in is pending. */
export default function LoginGate({ onSignIn }: LoginGateProps) {
  const [waiting, setWaiting] = useState(false);
  const signIn = async () => {
    await onSignIn();
    setWaiting(true);
  };
  return (
    <div className="login-gate">
      <div className="login-gate-inner">
        <img className="login-gate-logo" src={logoUrl} alt="GalvoRue" />
        <h1 className="login-gate-title">Login required</h1>
        <p className="login-gate-copy">{LOGIN_COPY}</p>
        <div className="login-gate-actions">
          <Button variant="accent" leftIcon={<Icon name="lock-closed" />} onClick={() => void signIn()}>
            Sign in
          </Button>
        </div>
        <p className="login-gate-waiting" role="status">
          {waiting ? WAITING_FOR_SIGN_IN : ''}
        </p>
      </div>
    </div>
  );
}
