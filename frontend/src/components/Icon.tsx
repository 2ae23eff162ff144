import type { ComponentType, SVGProps } from 'react';
import {
  ArrowRightOnRectangleIcon,
  ArrowTopRightOnSquareIcon,
  ArrowUpTrayIcon,
  Bars3Icon,
  BeakerIcon,
  ChevronDownIcon,
  ChevronUpIcon,
  Cog6ToothIcon,
  CreditCardIcon,
  FolderIcon,
  HomeIcon,
  LockClosedIcon,
  MicrophoneIcon,
  PauseIcon,
  PlayIcon,
  RectangleStackIcon,
  SpeakerWaveIcon,
  StopCircleIcon,
  TrashIcon,
  UserCircleIcon,
  XMarkIcon,
} from '@heroicons/react/24/outline';

type Picture = ComponentType<SVGProps<SVGSVGElement> & { title?: string }>;

const PICTURES = {
  'arrow-right-on-rectangle': ArrowRightOnRectangleIcon,
  'arrow-top-right-on-square': ArrowTopRightOnSquareIcon,
  'arrow-up-tray': ArrowUpTrayIcon,
  'bars-3': Bars3Icon,
  beaker: BeakerIcon,
  'chevron-down': ChevronDownIcon,
  'chevron-up': ChevronUpIcon,
  'cog-6-tooth': Cog6ToothIcon,
  'credit-card': CreditCardIcon,
  folder: FolderIcon,
  home: HomeIcon,
  'lock-closed': LockClosedIcon,
  microphone: MicrophoneIcon,
  pause: PauseIcon,
  play: PlayIcon,
  'rectangle-stack': RectangleStackIcon,
  'speaker-wave': SpeakerWaveIcon,
  'stop-circle': StopCircleIcon,
  trash: TrashIcon,
  'user-circle': UserCircleIcon,
  'x-mark': XMarkIcon,
} satisfies Record<string, Picture>;

export type IconName = keyof typeof PICTURES;
export const ICON_NAMES = Object.keys(PICTURES) as IconName[];

export type IconProps = Omit<SVGProps<SVGSVGElement>, 'name' | 'ref'> & {
  name?: IconName | string;
  title?: string;
  className?: string;
};

function pictureFor(name: string | undefined): Picture {
  if (name && Object.hasOwn(PICTURES, name)) return PICTURES[name as IconName];
  return XMarkIcon;
}

export default function Icon({ name, title, className = '', ...rest }: IconProps) {
  const Picture = pictureFor(name);
  const extra = className.trim();
  return (
    <span className={extra ? `icon ${extra}` : 'icon'} aria-hidden="true">
      <Picture {...rest} className="icon-svg" aria-hidden="true" title={title} />
    </span>
  );
}
