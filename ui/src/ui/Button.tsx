import type { ButtonHTMLAttributes } from 'react';

export type ButtonVariant = 'default' | 'destructive' | 'outline' | 'secondary' | 'ghost' | 'link';
export type ButtonSize = 'default' | 'sm' | 'lg' | 'icon';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

/** The general button; inside the framed sign-in screen the default variant is drawn as a plate. */
export function Button({ variant = 'default', size = 'default', className, type = 'button', ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={`tl-button${className ? ` ${className}` : ''}`}
      data-variant={variant === 'default' ? undefined : variant}
      data-size={size === 'default' ? undefined : size}
      {...rest}
    />
  );
}

/** The main action: cut corners, display type; `stop` turns it red. */
export function PlateButton({ stop, className, type = 'button', ...rest }: ButtonHTMLAttributes<HTMLButtonElement> & { stop?: boolean }) {
  return <button type={type} className={`tl-plate${className ? ` ${className}` : ''}`} data-stop={stop || undefined} {...rest} />;
}
