import { useEffect } from 'react';
import LoadingScreen from './components/LoadingScreen';
import { useNativeBridge } from './lib/native';

export default function App() {
  const bridge = useNativeBridge();

  useEffect(() => {
    const root = document.documentElement;
    root.setAttribute('data-app-mode', 'loading');
    return () => root.removeAttribute('data-app-mode');
  }, []);

  useEffect(() => {
    if (!bridge.available) return;
    bridge.invoke('set_login_window_layout').catch((error: unknown) => {
      console.warn('[GalvoRue UI] window layout:', error);
    });
  }, [bridge]);

  return <LoadingScreen />;
}
