import { useEffect, useId, useRef } from 'react';
import type { KeyboardEvent, ReactNode, RefObject } from 'react';
import Icon from './Icon';

export type ModalProps = {
  open: boolean;
  title: string;
  titleIcon?: ReactNode;
  wide?: boolean;
  onClose: () => void;
  /**
   * Where focus goes on opening: the first control of the body, or the dialog itself
   * (its title is read out) when no control should look picked before the user acts.
   */
  initialFocus?: 'first-control' | 'dialog';
  children?: ReactNode;
};

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE));
}

/** Keeps Tab and Shift+Tab cycling inside the dialog while it is open. */
function trapTab(event: KeyboardEvent<HTMLDivElement>, root: HTMLElement | null) {
  if (event.key !== 'Tab' || !root) return;
  const items = focusableIn(root);
  if (items.length === 0) {
    event.preventDefault();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const current = document.activeElement;
  const inside = current instanceof HTMLElement && root.contains(current);
  if (event.shiftKey && (current === first || !inside)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (current === last || !inside)) {
    event.preventDefault();
    first.focus();
  }
}

function useInitialFocus(
  open: boolean,
  contentRef: RefObject<HTMLDivElement | null>,
  initialFocus: 'first-control' | 'dialog',
) {
  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const content = contentRef.current;
    if (content && initialFocus === 'dialog') {
      content.focus();
    } else if (content) {
      const body = content.querySelector<HTMLElement>('.modal-body');
      const target = (body && focusableIn(body)[0]) || focusableIn(content)[0] || content;
      target.focus();
    }
    return () => {
      if (previous && previous.isConnected) previous.focus();
    };
  }, [open, contentRef, initialFocus]);
}

export default function Modal({
  open,
  title,
  titleIcon,
  wide = false,
  onClose,
  initialFocus = 'first-control',
  children,
}: ModalProps) {
  const contentRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useInitialFocus(open, contentRef, initialFocus);
  if (!open) return null;
  return (
    <div className="modal-overlay">
      <div
        ref={contentRef}
        className={wide ? 'modal-content modal-content-wide' : 'modal-content'}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={(event) => trapTab(event, contentRef.current)}
      >
        <header className="modal-header">
          <h2 className="modal-title" id={titleId}>
            {titleIcon ? (
              <span className="settings-icon" aria-hidden="true">
                {titleIcon}
              </span>
            ) : null}
            {title}
          </h2>
          <button type="button" className="btn-close" title="Close" aria-label="Close" onClick={onClose}>
            <span aria-hidden="true">
              <Icon name="x-mark" />
            </span>
          </button>
        </header>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
