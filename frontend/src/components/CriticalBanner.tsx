import Button from './Button';

export type CriticalBannerProps = {
  message?: string | null;
  onClose: () => void;
};

export default function CriticalBanner({ message, onClose }: CriticalBannerProps) {
  if (!message) return null;
  return (
    <div className="critical-banner" role="alert">
      <div className="critical-banner-text">{message}</div>
      <Button variant="ghost" size="sm" onClick={onClose}>
        Dismiss
      </Button>
    </div>
  );
}
