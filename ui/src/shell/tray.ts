// The tray: its title shows the running time, its menu the running task; its start-stop item acts here.
import { useEffect } from 'react';
import { errorText, invokeQuietly, listen } from '../bridge/native';
import { pad2 } from '../local/dates';
import { useSelectionStore } from '../stores/selection';
import { stopAndRecord } from '../stores/stopAndRecord';
import { giveUpWaitingStart, startErrorText, startTimer, startUnderWay, taskLabel, useTimerStore } from '../stores/timer';
import type { ToastApi } from '../ui/Toast';

/** 59:59, 1:00:00: hours only when there are any, minutes and seconds in two digits. */
export function formatTrayTitle(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(r)}` : `${pad2(m)}:${pad2(r)}`;
}

export const kTickMs = 1000;

/** Keeps `elapsed` and the tray title in step with the running timer. The one writer of `elapsed`. */
export class TrayTitleTicker {
  private interval: ReturnType<typeof setInterval> | null = null;
  private unsubscribe: (() => void) | null = null;

  start(): void {
    if (this.unsubscribe) return;
    if (useTimerStore.getState().running) this.tick();
    else invokeQuietly('update_tray_title', { title: null });
    this.unsubscribe = useTimerStore.subscribe((s, prev) => {
      if (s.running === prev.running) return;
      if (s.running) this.tick();
      else this.halt();
    });
  }

  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
  }

  private send(): void {
    invokeQuietly('update_tray_title', { title: formatTrayTitle(useTimerStore.getState().elapsed) });
  }

  private tick(): void {
    if (this.interval !== null) return;
    this.send();
    this.interval = setInterval(() => {
      const s = useTimerStore.getState();
      const elapsed =
        s.anchorMs === null ? s.elapsed + 1 : s.elapsedBase + Math.floor((Date.now() - s.anchorMs) / kTickMs);
      useTimerStore.setState({ elapsed });
      this.send();
    }, kTickMs);
  }

  private halt(): void {
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
    invokeQuietly('update_tray_title', { title: null });
  }
}

export const trayTitleTicker = new TrayTitleTicker();

export function startTrayTitleTicker(): void {
  trayTitleTicker.start();
}

interface LabelledTask {
  id: string;
  code?: string;
  title?: string;
}

/** The tray menu's label of the running or chosen task. */
export function trayActiveLabel(
  task: LabelledTask | null,
  running: boolean,
  section: { name: string } | null,
): string | null {
  if (!task) return null;
  if (running && section) return taskLabel(task.code || task.id, section);
  return `${task.code ?? ''} ${task.title ?? ''}`.trim();
}

/**
 * The tray's start-stop item: stop what runs, or start the chosen task without any question. A stop under
 * way is joined. A start under way is left alone, unless it waits for the person's answer while a timer
 * runs (a switch asking for a section): the tray offers Stop then, so the start gives up and what runs stops.
 */
export async function toggleTimerFromTray(toast: ToastApi): Promise<void> {
  const start = startUnderWay();
  if (start) {
    if (!useTimerStore.getState().running || !giveUpWaitingStart()) return;
    await start.catch(() => {});
    if (!useTimerStore.getState().running) return;
  }
  const { selectedWorkspace, selectedProject, selectedTask } = useSelectionStore.getState();
  if (useTimerStore.getState().running) {
    const timer = useTimerStore.getState();
    const w = timer.workspaceId ?? selectedWorkspace?.id;
    const p = timer.projectId ?? selectedProject?.id;
    if (!w || !p) return;
    try {
      await stopAndRecord(w, p);
    } catch (err) {
      toast.show(errorText(err, 'Failed to stop timer'), 'error');
    }
    return;
  }
  if (!selectedWorkspace || !selectedProject || !selectedTask) {
    toast.show('Pick a task in Trellion first', 'info');
    return;
  }
  try {
    await startTimer(selectedWorkspace.id, selectedProject.id, selectedTask.id);
  } catch (err) {
    const text = startErrorText(err);
    if (text) toast.show(text, 'error');
  }
}

/** `TrayBridge`: the tray menu follows the timer and the chosen task; "tray:toggle-timer" acts. */
export function useTrayBridge(toast: ToastApi): void {
  const running = useTimerStore((s) => s.running);
  const section = useTimerStore((s) => s.section);
  const task = useSelectionStore((s) => s.selectedTask) as LabelledTask | null;
  const activeLabel = trayActiveLabel(task, running, section);
  useEffect(() => {
    invokeQuietly('update_tray_menu', { running, activeLabel });
  }, [running, activeLabel]);

  useEffect(() => listen('tray:toggle-timer', () => void toggleTimerFromTray(toast)), [toast]);
}

export const TrayBridge = { useTrayBridge, toggleTimerFromTray, trayActiveLabel };
