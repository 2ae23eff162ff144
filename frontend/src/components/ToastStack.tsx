import Icon from './Icon';

export type ToastKind = 'info' | 'success' | 'error' | 'warning';

export type Toast = {
  id: number | string;
  kind?: ToastKind | string;
  msg: string;
  /** The full text when `msg` is its short form. */
  detail?: string;
  group?: string;
};

export type ToastStackProps = {
  toasts?: Toast[];
  onDismiss?: (id: Toast['id']) => void;
};

/** Errors interrupt a screen reader; every other toast is announced when it is free. */
function roleOf(kind: string): 'alert' | 'status' {
  return kind === 'error' ? 'alert' : 'status';
}

export default function ToastStack({ toasts = [], onDismiss }: ToastStackProps) {
  return (
    <div className="toast-root">
      {toasts.map((toast) => {
        const kind = toast.kind || 'info';
        return (
          <div key={toast.id} className={`toast ${kind}`} role={roleOf(kind)} title={toast.detail}>
            <span className="toast-text">{toast.msg}</span>
            {onDismiss ? (
              <button
                type="button"
                className="toast-dismiss"
                title="Dismiss"
                aria-label="Dismiss"
                onClick={() => onDismiss(toast.id)}
              >
                <span aria-hidden="true">
                  <Icon name="x-mark" />
                </span>
              </button>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}
