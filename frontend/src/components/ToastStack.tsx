export type ToastKind = 'info' | 'success' | 'error' | 'warning';

export type Toast = {
  id: number | string;
  kind?: ToastKind | string;
  msg: string;
};

export type ToastStackProps = {
  toasts?: Toast[];
};

export default function ToastStack({ toasts = [] }: ToastStackProps) {
  return (
    <div className="toast-root">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast ${toast.kind || 'info'}`}>
          {toast.msg}
        </div>
      ))}
    </div>
  );
}
