// A section question may open while the window is hidden (a start from the tray). The window asks to come
// forward; where the program does not let a page show its own window, the user is told where to pick.
import { nativeWindow, notification } from '../../bridge/native';
import { pickInTrellionText } from '../../stores/sectionPrompt';

export async function comeForwardForSection(taskId: string): Promise<void> {
  try {
    await nativeWindow.show();
    await nativeWindow.setFocus();
    return;
  } catch {
    // Refused: see whether the user can see the question anyway.
  }
  let seen: boolean;
  try {
    const [visible, minimized] = await Promise.all([nativeWindow.isVisible(), nativeWindow.isMinimized()]);
    seen = visible && !minimized;
  } catch {
    return;
  }
  if (seen) return;
  await notification.notify('Trellion', pickInTrellionText(taskId)).catch(() => {});
}
