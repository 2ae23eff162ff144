import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import Button from './Button';
import Card from './Card';
import CriticalBanner from './CriticalBanner';
import Icon, { ICON_NAMES } from './Icon';
import Modal from './Modal';
import ToastStack from './ToastStack';

function pictureOf(container: HTMLElement) {
  return container.querySelector('svg')!.innerHTML;
}

describe('Icon', () => {
  it('draws every known name as a distinct outline picture', () => {
    const pictures = ICON_NAMES.map((name) => {
      const { container, unmount } = render(<Icon name={name} />);
      const svg = container.querySelector('span.icon[aria-hidden="true"] > svg.icon-svg')!;
      expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
      expect(svg.getAttribute('stroke')).toBe('currentColor');
      expect(svg.getAttribute('fill')).toBe('none');
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      const picture = svg.innerHTML;
      unmount();
      return picture;
    });
    expect(ICON_NAMES).toHaveLength(21);
    expect(new Set(pictures).size).toBe(21);
  });

  it.each([['no-such-icon'], [''], [undefined], ['toString']])('falls back to x-mark for %j', (name) => {
    const expected = pictureOf(render(<Icon name="x-mark" />).container);
    expect(pictureOf(render(<Icon name={name} />).container)).toBe(expected);
  });

  it('adds trimmed classes to the wrapper and passes the title and attributes to the picture', () => {
    const { container } = render(<Icon name="home" className="  big " title="Home" data-x="1" />);
    expect(container.firstElementChild).toHaveAttribute('class', 'icon big');
    const svg = container.querySelector('svg')!;
    expect(svg).toHaveAttribute('data-x', '1');
    expect(svg.querySelector('title')).toHaveTextContent('Home');
  });
});

describe('Button', () => {
  it.each([
    [{}, 'btn btn-secondary'],
    [{ variant: 'stop', size: 'sm' }, 'btn btn-stop btn-small'],
    [{ variant: 'accent' }, 'btn btn-accent'],
    [{ variant: 'ghost', size: 'md' }, 'btn btn-ghost'],
    [{ variant: 'start' }, 'btn btn-start'],
    [{ variant: 'pause' }, 'btn btn-pause'],
    [{ variant: 'huge', size: 'xl' }, 'btn btn-secondary'],
    [{ className: 'widget-action-btn' }, 'btn btn-secondary widget-action-btn'],
  ])('%j has class "%s"', (props, className) => {
    render(<Button {...props}>Go</Button>);
    const button = screen.getByRole('button', { name: 'Go' });
    expect(button).toHaveAttribute('class', className);
    expect(button).toHaveAttribute('type', 'button');
  });

  it('puts the left icon before the label and passes attributes through', async () => {
    const onClick = vi.fn();
    render(
      <Button leftIcon={<Icon name="microphone" />} title="Tip" onClick={onClick}>
        Start
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Start' });
    expect(button.firstElementChild).toHaveClass('btn-icon');
    expect(button.firstElementChild).toHaveAttribute('aria-hidden', 'true');
    expect(button).toHaveAttribute('title', 'Tip');
    await userEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('Modal', () => {
  it('mounts nothing while closed', () => {
    const child = vi.fn(() => null);
    const Child = () => child();
    const { container } = render(
      <Modal open={false} title="T" onClose={() => {}}>
        <Child />
      </Modal>,
    );
    expect(container).toBeEmptyDOMElement();
    expect(child).not.toHaveBeenCalled();
  });

  it('builds the frame, wide when asked, with the title icon first', () => {
    const { container } = render(
      <Modal open title="Settings" titleIcon={<Icon name="cog-6-tooth" />} wide onClose={() => {}}>
        <p>body</p>
      </Modal>,
    );
    const content = container.querySelector('.modal-overlay > .modal-content')!;
    expect(content).toHaveClass('modal-content', 'modal-content-wide');
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBe(content);
    const title = content.querySelector('header.modal-header > h2.modal-title')!;
    expect(title.firstElementChild).toHaveClass('settings-icon');
    expect(content.querySelector('.modal-body')).toHaveTextContent('body');
    expect(screen.getByTitle('Close')).toHaveClass('btn-close');
  });

  it('closes only through its close button: overlay clicks and Escape do nothing', async () => {
    const onClose = vi.fn();
    const { container } = render(
      <Modal open title="T" onClose={onClose}>
        <button type="button">inside</button>
      </Modal>,
    );
    const user = userEvent.setup();
    await user.click(container.querySelector('.modal-overlay')!);
    await user.keyboard('{Escape}');
    expect(onClose).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('focuses the first control of its body and keeps Tab inside the dialog', async () => {
    render(
      <>
        <button type="button">outside</button>
        <Modal open title="T" onClose={() => {}}>
          <button type="button">first</button>
          <button type="button">last</button>
        </Modal>
      </>,
    );
    const user = userEvent.setup();
    expect(screen.getByRole('button', { name: 'first' })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole('button', { name: 'last' })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole('button', { name: 'Close' })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole('button', { name: 'last' })).toHaveFocus();
  });
});

describe('small frames', () => {
  it('Card renders the chosen element with its classes', () => {
    const { container, rerender } = render(<Card>x</Card>);
    expect(container.firstElementChild!.tagName).toBe('SECTION');
    expect(container.firstElementChild).toHaveAttribute('class', 'card');
    rerender(
      <Card as="div" className="wide">
        x
      </Card>,
    );
    expect(container.firstElementChild!.tagName).toBe('DIV');
    expect(container.firstElementChild).toHaveAttribute('class', 'card wide');
  });

  it('ToastStack shows each toast in order with its kind, info by default', () => {
    const { container } = render(
      <ToastStack
        toasts={[
          { id: 1, msg: 'plain' },
          { id: 2, kind: 'error', msg: 'bad' },
        ]}
      />,
    );
    const toasts = container.querySelectorAll('.toast-root > div');
    expect([...toasts].map((t) => t.className)).toEqual(['toast info', 'toast error']);
    expect([...toasts].map((t) => t.textContent)).toEqual(['plain', 'bad']);
    // Errors interrupt a screen reader; the rest wait their turn.
    expect([...toasts].map((t) => t.getAttribute('role'))).toEqual(['status', 'alert']);
  });

  it('CriticalBanner is absent without a message and dismissable with one', async () => {
    const onClose = vi.fn();
    const { container, rerender } = render(<CriticalBanner message="" onClose={onClose} />);
    expect(container).toBeEmptyDOMElement();
    rerender(<CriticalBanner message="Disk full" onClose={onClose} />);
    expect(screen.getByRole('alert')).toHaveTextContent('Disk full');
    expect(container.querySelector('.critical-banner > .critical-banner-text')).toHaveTextContent('Disk full');
    const dismiss = screen.getByRole('button', { name: 'Dismiss' });
    expect(dismiss).toHaveAttribute('class', 'btn btn-ghost btn-small');
    await userEvent.click(dismiss);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
