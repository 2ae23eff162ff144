import logoUrl from '../assets/Faviocon_Galvorue.png';
import Button from './Button';
import Icon from './Icon';

export type LoginGateProps = {
  onSignIn: () => void;
};

export const LOGIN_COPY =
  'You need to sign in to use GalvoRue. On this computer, we open a secure system sign-in sheet when available; otherwise your default browser opens the login page—return here after signing in.';

/** The signed-out screen. Its button may be pressed again while a sign-in is pending. */
export default function LoginGate({ onSignIn }: LoginGateProps) {
  return (
    <div className="login-gate">
      <div className="login-gate-inner">
        <img className="login-gate-logo" src={logoUrl} alt="GalvoRue" />
        <h1 className="login-gate-title">Login required</h1>
        <p className="login-gate-copy">{LOGIN_COPY}</p>
        <div className="login-gate-actions">
          <Button variant="accent" leftIcon={<Icon name="lock-closed" />} onClick={onSignIn}>
            Sign in
          </Button>
        </div>
      </div>
    </div>
  );
}
