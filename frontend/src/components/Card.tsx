import type { ElementType, HTMLAttributes, ReactNode } from 'react';

export type CardProps = HTMLAttributes<HTMLElement> & {
  as?: ElementType;
  className?: string;
  children?: ReactNode;
};

export default function Card({ as: Element = 'section', className = '', children, ...rest }: CardProps) {
  return (
    <Element {...rest} className={className ? `card ${className}` : 'card'}>
      {children}
    </Element>
  );
}
