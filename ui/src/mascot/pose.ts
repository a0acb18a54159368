// The mascot's face and body as numbers, so any mood can blend into any other.
import type { MascotMood } from './moods';

export interface Pose {
  eyeOpen: number; // 0 closed … 1 open
  eyeSize: number;
  eyeSmile: number; // 0 round eyes … 1 happy arcs
  eyeSqueeze: number; // 0 round … 1 squeezed chevrons
  winkR: number;
  sparkle: number; // size of the eye glint
  lookX: number; // -1 left … 1 right
  lookY: number; // -1 up … 1 down
  browShow: number;
  browY: number;
  browTilt: number; // <0 worried (inner ends up) … >0 cross (inner ends down)
  browLiftL: number;
  browLiftR: number;
  mouthW: number;
  mouthCurve: number; // -1 frown … 1 smile
  mouthOpen: number;
  mouthX: number;
  mouthWave: number;
  cheek: number;
  armL: number; // degrees from hanging down; positive raises outward
  armR: number;
  tilt: number;
  bodyY: number;
  squash: number;
  mute: number; // 0 full colour … 1 greyed out
}

export interface Motion {
  bob?: [amp: number, hz: number];
  sway?: [deg: number, hz: number];
  shake?: [px: number, hz: number];
  wave?: 'L' | 'R';
  swing?: [deg: number, hz: number];
  breathe?: number;
  scan?: number;
  gazeGain?: number;
}

export type Accessory =
  | 'none' | 'waves-r' | 'waves-l' | 'confetti' | 'thought' | 'brackets' | 'speed' | 'lifebuoy' | 'battery'
  | 'pencil' | 'shrug-ticks' | 'sweat' | 'tear' | 'magnifier' | 'notes' | 'star' | 'bang' | 'hearts' | 'coin'
  | 'cloud-off' | 'padlock' | 'hourglass' | 'question' | 'kettlebell' | 'snail' | 'check' | 'envelope'
  | 'cloud-up' | 'cloud-check' | 'broken-link';

export const kBasePose: Pose = {
  eyeOpen: 1, eyeSize: 1, eyeSmile: 0, eyeSqueeze: 0, winkR: 0, sparkle: 1, lookX: 0, lookY: 0,
  browShow: 0.9, browY: 0, browTilt: 0, browLiftL: 0, browLiftR: 0,
  mouthW: 1, mouthCurve: 0.35, mouthOpen: 0, mouthX: 0, mouthWave: 0, cheek: 0.35,
  armL: 14, armR: 14, tilt: 0, bodyY: 0, squash: 0, mute: 0,
};

export interface MoodArt {
  pose: Partial<Pose>;
  motion: Motion;
  accessory: Accessory;
}

export const kMoodArt: Record<MascotMood, MoodArt> = {
  base: { pose: {}, motion: { breathe: 0.5 }, accessory: 'none' },
  hello: {
    pose: { mouthCurve: 1, mouthOpen: 0.45, cheek: 0.7, armR: 150, eyeSize: 1.05 },
    motion: { wave: 'R', bob: [1.2, 1.6] },
    accessory: 'waves-r',
  },
  win: {
    pose: { eyeSmile: 1, mouthCurve: 1, mouthOpen: 0.85, mouthW: 1.25, cheek: 0.85, armL: 160, armR: 160 },
    motion: { bob: [3, 2.2] },
    accessory: 'confetti',
  },
  think: {
    pose: { lookX: -0.7, lookY: -0.9, browLiftR: 2.6, mouthCurve: 0, mouthW: 0.55, mouthX: 4, armR: -48, cheek: 0.15 },
    motion: { sway: [2, 0.35] },
    accessory: 'thought',
  },
  focus: {
    pose: { eyeOpen: 0.55, browTilt: 0.7, browY: 1.2, mouthCurve: 0, mouthW: 0.7, cheek: 0, armL: -30, armR: -30 },
    motion: { breathe: 0.35 },
    accessory: 'brackets',
  },
  sprint: {
    pose: { tilt: 10, browTilt: 0.55, eyeOpen: 0.8, mouthCurve: 0.55, mouthOpen: 0.35, armL: 60, armR: 20 },
    motion: { bob: [2, 4], swing: [35, 4] },
    accessory: 'speed',
  },
  help: {
    pose: { browTilt: -0.9, browLiftL: 1, browLiftR: 1, mouthCurve: -0.35, mouthOpen: 0.35, mouthW: 0.6, eyeSize: 1.12, armR: 165 },
    motion: { wave: 'R', shake: [0.6, 5] },
    accessory: 'lifebuoy',
  },
  recharge: {
    pose: { eyeOpen: 0.06, browShow: 0.45, browY: 2, mouthCurve: 0.25, mouthW: 0.5, cheek: 0.55, armL: 4, armR: 4, bodyY: 2 },
    motion: { breathe: 0.25 },
    accessory: 'battery',
  },
  write: {
    pose: { lookX: 0.8, lookY: 1.1, eyeOpen: 0.8, mouthCurve: 0.45, mouthX: 3, armR: 40 },
    motion: { sway: [1.5, 0.6] },
    accessory: 'pencil',
  },
  shrug: {
    pose: { armL: 108, armR: 108, browLiftL: 2.2, browLiftR: 2.2, browTilt: -0.35, mouthCurve: -0.1, mouthWave: 0.9, mouthW: 0.85, tilt: -6, lookX: -0.3 },
    motion: { bob: [0.8, 1.2] },
    accessory: 'shrug-ticks',
  },
  oops: {
    pose: { eyeSize: 1.28, browLiftL: 2.6, browLiftR: 2.6, browTilt: -0.45, mouthCurve: -0.45, mouthOpen: 0.5, mouthW: 0.85, armL: 150, cheek: 0.2 },
    motion: { shake: [0.8, 7] },
    accessory: 'sweat',
  },
  sad: {
    pose: { eyeOpen: 0.62, lookY: 0.8, browTilt: -1, browY: 1, mouthCurve: -0.95, mouthW: 0.75, cheek: 0.1, bodyY: 3, armL: 2, armR: 2, squash: 0.03 },
    motion: { breathe: 0.3 },
    accessory: 'tear',
  },
  search: {
    pose: { eyeSize: 1.06, browLiftR: 1.6, mouthCurve: 0.1, mouthW: 0.5, mouthX: -3, armR: 70 },
    motion: { scan: 0.45 },
    accessory: 'magnifier',
  },
  dance: {
    pose: { eyeSmile: 1, mouthCurve: 1, mouthOpen: 0.5, cheek: 0.75, armL: 130, armR: 130 },
    motion: { sway: [9, 1.7], bob: [2.5, 3.4], swing: [30, 1.7] },
    accessory: 'notes',
  },
  star: {
    pose: { eyeSize: 1.16, sparkle: 2, mouthCurve: 1, mouthOpen: 0.6, armR: 165, cheek: 0.75 },
    motion: { bob: [1.5, 1.4] },
    accessory: 'star',
  },
  alert: {
    pose: { eyeSize: 1.32, browLiftL: 3, browLiftR: 3, mouthCurve: 0, mouthOpen: 0.42, mouthW: 0.5, armL: 34, armR: 34, cheek: 0.1 },
    motion: { shake: [1, 9] },
    accessory: 'bang',
  },
  love: {
    pose: { eyeSmile: 1, cheek: 1, mouthCurve: 0.9, mouthW: 0.8, armL: -42, armR: -42 },
    motion: { bob: [1.2, 1.1], sway: [3, 0.8] },
    accessory: 'hearts',
  },
  paid: {
    pose: { winkR: 1, mouthCurve: 1, mouthW: 1.1, mouthX: 2, mouthOpen: 0.2, cheek: 0.6, armR: 150 },
    motion: { bob: [1, 1.5] },
    accessory: 'coin',
  },
  offline: {
    pose: { mute: 0.85, eyeOpen: 0.7, lookY: 0.4, mouthCurve: -0.2, mouthW: 0.6, browShow: 0.4, bodyY: 2, armL: 2, armR: 2 },
    motion: { sway: [1, 0.3] },
    accessory: 'cloud-off',
  },
  lock: {
    pose: { eyeOpen: 0.9, mouthW: 0.8, mouthCurve: 0, browTilt: 0.25, armR: -30, lookX: 0.5 },
    motion: { breathe: 0.4 },
    accessory: 'padlock',
  },
  timeout: {
    pose: { eyeOpen: 0.5, browTilt: -0.45, mouthWave: 1, mouthW: 0.8, mouthCurve: -0.1, armL: 0, armR: 0, bodyY: 1, lookX: 0.6, lookY: -0.3 },
    motion: { sway: [1.5, 0.4] },
    accessory: 'hourglass',
  },
  confused: {
    pose: { browLiftL: 3, browLiftR: -1, mouthWave: 1, mouthCurve: -0.1, mouthW: 0.8, tilt: 8, lookX: 0.5, lookY: -0.5, armL: 70 },
    motion: { sway: [3, 0.5] },
    accessory: 'question',
  },
  heavy: {
    pose: { eyeSqueeze: 1, browTilt: 0.85, mouthCurve: -0.6, mouthOpen: 0.25, mouthW: 1.1, squash: 0.08, armL: 20, armR: 50, tilt: 4 },
    motion: { shake: [0.7, 11] },
    accessory: 'kettlebell',
  },
  slow: {
    pose: { eyeOpen: 0.42, lookY: 0.5, lookX: -0.6, mouthCurve: 0, mouthW: 0.5, browShow: 0.5, browY: 2, armL: 6, armR: 6 },
    motion: { sway: [3, 0.3] },
    accessory: 'snail',
  },
  saved: {
    pose: { eyeSmile: 1, mouthCurve: 0.9, mouthOpen: 0.25, cheek: 0.6, armR: 140 },
    motion: { bob: [1.5, 1.6] },
    accessory: 'check',
  },
  mail: {
    pose: { eyeSize: 1.05, mouthCurve: 0.7, mouthOpen: 0.2, armR: 100, lookX: 0.6 },
    motion: { bob: [1.2, 1.3] },
    accessory: 'envelope',
  },
  bye: {
    pose: { eyeSmile: 0.75, eyeOpen: 0.85, mouthCurve: 0.6, mouthW: 0.7, cheek: 0.5, armL: 150, tilt: -4 },
    motion: { wave: 'L' },
    accessory: 'waves-l',
  },
  upload: {
    pose: { lookY: -1.2, eyeSize: 1.1, mouthCurve: 0.3, mouthOpen: 0.3, mouthW: 0.5, armL: 150, armR: 150 },
    motion: { bob: [1.5, 2] },
    accessory: 'cloud-up',
  },
  uploaded: {
    pose: { eyeSmile: 1, mouthCurve: 1, mouthOpen: 0.4, cheek: 0.6, armL: 120, armR: 120 },
    motion: { bob: [2, 1.8] },
    accessory: 'cloud-check',
  },
  dropped: {
    pose: { eyeSize: 1.2, browTilt: -0.7, browLiftL: 2, browLiftR: 2, mouthCurve: -0.7, mouthOpen: 0.55, mouthW: 0.8, armL: 62, armR: 62, tilt: 4 },
    motion: { shake: [0.6, 6] },
    accessory: 'broken-link',
  },
  watch: {
    pose: { eyeSize: 1.24, browLiftL: 1.2, browLiftR: 1.2, mouthCurve: 0.3, mouthW: 0.45, mouthOpen: 0.12, armL: -38, armR: -38 },
    motion: { gazeGain: 1.6 },
    accessory: 'none',
  },
};

export function poseOf(mood: MascotMood): Pose {
  return { ...kBasePose, ...kMoodArt[mood].pose };
}
