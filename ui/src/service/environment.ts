import { invoke } from '../bridge/native';

export interface AppEnvironment {
  name: string;
  wsBase: string;
  updates: boolean;
}

let pending: Promise<AppEnvironment> | null = null;

/** Asks the native side once per page; a failed ask is forgotten so the next call asks again. */
export function loadAppEnvironment(): Promise<AppEnvironment> {
  if (!pending) {
    const ask = invoke<AppEnvironment>('app_environment');
    pending = ask;
    ask.catch(() => {
      if (pending === ask) pending = null;
    });
  }
  return pending;
}
