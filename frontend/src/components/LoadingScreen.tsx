import logoUrl from '../assets/Faviocon_Galvorue.png';

export default function LoadingScreen() {
  return (
    <div className="login-gate-loading">
      <img className="login-gate-loading-logo" src={logoUrl} alt="GalvoRue" />
      <p className="text-sm text-fg/70">Checking login...</p>
    </div>
  );
}
