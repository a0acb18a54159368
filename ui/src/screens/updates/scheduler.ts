// When the program asks its feed for an update, and the update it holds until the user installs it.
import { useEffect, useSyncExternalStore } from 'react';
import { processControl, updater, type UpdateHandle } from '../../bridge/native';
import { loadAppEnvironment } from '../../service/environment';

export const kCheckEveryMs = 14_400_000;
export const kScheduleEveryMs = 600_000;

export type CheckAnswer = 'update' | 'none' | 'error';

export interface UpdateDeps {
  updatesEnabled(): Promise<boolean>;
  check(): Promise<UpdateHandle | null>;
  close(rid: number): Promise<void>;
  install(rid: number): Promise<void>;
  restart(): Promise<void>;
  now(): number;
}

export interface UpdateView {
  held: UpdateHandle | null;
  installing: boolean;
  checking: boolean;
}

/** A check is due with none finished yet, when the clock went back, or 4 hours after the last one. */
export function checkDue(lastCheck: number | null, now: number): boolean {
  return lastCheck === null || lastCheck > now || now - lastCheck >= kCheckEveryMs;
}

export class UpdateScheduler {
  private held: UpdateHandle | null = null;
  private lastCheck: number | null = null;
  private inFlight: Promise<void> | null = null;
  private installing = false;
  private checking = false;
  private manual: Promise<CheckAnswer> | null = null;
  private started = false;
  private view: UpdateView = { held: null, installing: false, checking: false };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: UpdateDeps) {}

  get snapshot(): UpdateView {
    return this.view;
  }
  get lastCheckAt(): number | null {
    return this.lastCheck;
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private changed(): void {
    this.view = { held: this.held, installing: this.installing, checking: this.checking };
    for (const l of this.listeners) l();
  }

  /** One look at the feed, regardless of the schedule; answers what it found, failures thrown. */
  private async look(): Promise<UpdateHandle | null> {
    const found = (await this.deps.updatesEnabled()) ? await this.deps.check() : null;
    this.lastCheck = this.deps.now();
    if (found) this.holdUpdate(found);
    return found;
  }

  checkForUpdate(now = this.deps.now()): Promise<void> {
    if (this.inFlight) return this.inFlight;
    if (!checkDue(this.lastCheck, now)) return Promise.resolve();
    this.inFlight = this.look()
      .then(
        () => {},
        () => {},
      )
      .finally(() => {
        this.inFlight = null;
      });
    return this.inFlight;
  }

  holdUpdate(update: UpdateHandle): void {
    if (this.held && this.held.version === update.version) {
      if (this.held.rid !== update.rid) this.deps.close(update.rid).catch(() => {});
      return;
    }
    this.held = update;
    this.changed();
  }

  /**
   * "Check now", whatever the schedule says. A press while one runs shares its answer: answering "none"
   * at once would read as "up to date" before the feed has said anything (the button is disabled meanwhile).
   */
  checkNow(): Promise<CheckAnswer> {
    if (this.manual) return this.manual;
    this.checking = true;
    this.changed();
    this.manual = this.look()
      .then((found): CheckAnswer => (found ? 'update' : 'none'), (): CheckAnswer => 'error')
      .finally(() => {
        this.manual = null;
        this.checking = false;
        this.changed();
      });
    return this.manual;
  }

  async installAndRelaunch(): Promise<void> {
    const held = this.held;
    if (!held || this.installing) return;
    this.installing = true;
    this.changed();
    try {
      await this.deps.install(held.rid);
      await this.deps.restart();
    } catch (err) {
      console.warn('[update] install failed:', err);
      this.installing = false;
      this.changed();
    }
  }

  /** Once per page: now, every 10 minutes and on every window focus. */
  startSchedule(target: EventTarget = window): void {
    if (this.started) return;
    this.started = true;
    const tick = () => void this.checkForUpdate();
    tick();
    setInterval(tick, kScheduleEveryMs);
    target.addEventListener('focus', tick);
  }
}

export const updateScheduler = new UpdateScheduler({
  updatesEnabled: async () => (await loadAppEnvironment()).updates,
  check: () => updater.check(),
  close: (rid) => updater.close(rid),
  install: (rid) => updater.downloadAndInstall(rid),
  restart: () => processControl.restart(),
  now: () => Date.now(),
});

/** The held update and the controls, for the banner and the settings screen; starts the schedule. */
export function useUpdates() {
  useEffect(() => updateScheduler.startSchedule(), []);
  const view = useSyncExternalStore(updateScheduler.subscribe, () => updateScheduler.snapshot);
  return {
    ...view,
    installAndRelaunch: () => updateScheduler.installAndRelaunch(),
    checkNow: () => updateScheduler.checkNow(),
  };
}
