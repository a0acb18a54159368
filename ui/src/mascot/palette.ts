import type { Ground } from '../anim/runtime';

export interface MascotPalette {
  ink: string;
  body: string;
  bodyShade: string;
  greyBody: string;
  plate: string;
  cheek: string;
  mouth: string;
  line: string;
  hot: string;
  cool: string;
  good: string;
  gold: string;
  paper: string;
  muted: string;
  shadow: string;
  feet: string;
  weight: string;
}

export const kMascotPalettes: Record<Ground, MascotPalette> = {
  light: {
    ink: '#1e1a14', body: '#ffd92e', bodyShade: '#e2b600', greyBody: '#c9c5ba', plate: '#fff8dc',
    cheek: '#ff8a70', mouth: '#7a2410', line: '#1e1a14', hot: '#b8320f', cool: '#2f7de1', good: '#0d9478',
    gold: '#f5c518', paper: '#ffffff', muted: '#8e897c', shadow: 'rgba(30,26,20,0.16)', feet: '#1e1a14',
    weight: '#2a2d33',
  },
  dark: {
    ink: '#141200', body: '#ffd92e', bodyShade: '#c99f00', greyBody: '#8f939c', plate: '#fff3c4',
    cheek: '#ff8a70', mouth: '#7a2410', line: '#f1f2f4', hot: '#ff6a4d', cool: '#5cc8ff', good: '#6ff0bd',
    gold: '#ffd92e', paper: '#f7f4ea', muted: '#9aa0ab', shadow: 'rgba(0,0,0,0.55)', feet: '#c99f00',
    weight: '#5a606c',
  },
};

function rgb(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function mix(a: string, b: string, t: number): string {
  const [ar, ag, ab] = rgb(a);
  const [br, bg, bb] = rgb(b);
  const c = (x: number, y: number) => Math.round(x + (y - x) * t).toString(16).padStart(2, '0');
  return `#${c(ar, br)}${c(ag, bg)}${c(ab, bb)}`;
}
