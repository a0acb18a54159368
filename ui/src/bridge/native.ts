// Typed access to the native bridge the program installs in every window before any script runs.

export interface NativeEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface NativeBridge {
  label: string;
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (e: NativeEvent) => void): () => void;
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __TRELLION_BRIDGE__?: NativeBridge;
    __BRANNOVALE_VIEW__?: unknown;
  }
}

export const kBridgeMissing = 'The native bridge is not available.';

function bridge(): NativeBridge | undefined {
  const g = globalThis as { window?: Window; __TRELLION_BRIDGE__?: NativeBridge };
  return g.window?.__TRELLION_BRIDGE__ ?? g.__TRELLION_BRIDGE__;
}

export function windowLabel(): string {
  return bridge()?.label ?? 'main';
}

/** Invokes a command; a failure rejects with the command's error text. */
export function invoke<T = unknown>(cmd: string, args?: object): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(kBridgeMissing);
  try {
    return b.invoke(cmd, args) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}

/** Invokes without waiting; the failure is dropped on purpose. */
export function invokeQuietly(cmd: string, args?: object): void {
  invoke(cmd, args).catch(() => {});
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  const b = bridge();
  if (!b) return () => {};
  return b.listen(event, (e) => handler(e.payload as T));
}

export function emit(event: string, payload?: unknown): Promise<void> {
  const b = bridge();
  if (!b) return Promise.reject(kBridgeMissing);
  return b.emit(event, payload);
}

/** The text of a failure as the bridge reports it (a string), or an Error's message. */
export function errorText(err: unknown, fallback: string): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error && err.message) return err.message;
  return fallback;
}

// ---- Window operations of the calling window (physical pixels unless said otherwise).

export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface Monitor {
  name?: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

export interface WindowOps {
  isMinimized(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  outerSize(): Promise<PhysicalSize>;
  innerSize(): Promise<PhysicalSize>;
  outerPosition(): Promise<PhysicalPosition>;
  scaleFactor(): Promise<number>;
  currentMonitor(): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
  /** Logical pixels. */
  setSize(width: number, height: number): Promise<void>;
  /** Physical pixels. */
  setPosition(x: number, y: number): Promise<void>;
  show(): Promise<void>;
  setFocus(): Promise<void>;
}

const w = (cmd: string, args?: object) => invoke(`plugin:window|${cmd}`, args);

export const nativeWindow: WindowOps = {
  isMinimized: () => w('is_minimized') as Promise<boolean>,
  isVisible: () => w('is_visible') as Promise<boolean>,
  outerSize: () => w('outer_size') as Promise<PhysicalSize>,
  innerSize: () => w('inner_size') as Promise<PhysicalSize>,
  outerPosition: () => w('outer_position') as Promise<PhysicalPosition>,
  scaleFactor: () => w('scale_factor') as Promise<number>,
  currentMonitor: () => w('current_monitor') as Promise<Monitor | null>,
  primaryMonitor: () => w('primary_monitor') as Promise<Monitor | null>,
  setSize: async (width, height) => void (await w('set_size', { width, height })),
  setPosition: async (x, y) => void (await w('set_position', { x, y })),
  show: async () => void (await w('show')),
  setFocus: async () => void (await w('set_focus')),
};

// ---- Shell, app, process and updater plug-ins.

/** Opens an address (mailto:, tel:, http:, https:) in the system's handler. */
export async function openAddress(path: string): Promise<void> {
  await invoke('plugin:shell|open', { path });
}

export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export interface UpdateHandle {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
}

export const updater = {
  check: () => invoke<UpdateHandle | null>('plugin:updater|check'),
  downloadAndInstall: async (rid: number) => void (await invoke('plugin:updater|download_and_install', { rid })),
  close: async (rid: number) => void (await invoke('plugin:updater|close', { rid })),
};

export const processControl = {
  restart: async () => void (await invoke('plugin:process|restart')),
  exit: async (code = 0) => void (await invoke('plugin:process|exit', { code })),
};

export const notification = {
  isPermissionGranted: () => invoke<boolean>('plugin:notification|is_permission_granted'),
  requestPermission: () => invoke<'granted' | 'denied'>('plugin:notification|request_permission'),
  notify: async (title: string, body: string) => void (await invoke('plugin:notification|notify', { title, body })),
};
