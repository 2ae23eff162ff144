import type { ButtonHTMLAttributes, ReactNode } from 'react';

export type ButtonVariant = 'accent' | 'ghost' | 'secondary' | 'start' | 'stop' | 'pause';
export type ButtonSize = 'md' | 'sm';

export type ButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'> & {
  variant?: ButtonVariant | string;
  size?: ButtonSize | string;
  className?: string;
  leftIcon?: ReactNode;
  type?: 'button' | 'submit' | 'reset';
};

const VARIANT_CLASSES: Record<ButtonVariant, string> = {
  accent: 'btn-accent',
  ghost: 'btn-ghost',
  secondary: 'btn-secondary',
  start: 'btn-start',
  stop: 'btn-stop',
  pause: 'btn-pause',
};

export function buttonClassName(variant: string, size: string, className: string): string {
  const variantClass = Object.hasOwn(VARIANT_CLASSES, variant)
    ? VARIANT_CLASSES[variant as ButtonVariant]
    : VARIANT_CLASSES.secondary;
  const sizeClass = size === 'sm' ? 'btn-small' : '';
  return ['btn', variantClass, sizeClass, className].filter(Boolean).join(' ');
}

export default function Button({
  variant = 'secondary',
  size = 'md',
  className = '',
  leftIcon,
  type = 'button',
  children,
  ...rest
}: ButtonProps) {
  return (
    <button {...rest} type={type} className={buttonClassName(variant, size, className)}>
      {leftIcon ? (
        <span className="btn-icon" aria-hidden="true">
          {leftIcon}
        </span>
      ) : null}
      {children}
    </button>
  );
}
