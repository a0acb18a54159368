// Local records of the signed-in user: the owner rule, clearing, and the two keys mirrored to native files.
import { invoke, invokeQuietly } from '../bridge/native';
import { K, kMirrored } from './keys';
import { ledgerText, mergeLedgers } from './ledger';
import { allKeys, readKey, removeKey, writeKey } from './storage';

// Raised by every clear, so a mirror read that started before it cannot bring the old user's data back.
let clearGeneration = 0;

const twinOf = (localKey: string) => kMirrored.find((m) => m.local === localKey)?.kv;

/** Writes a local key and its native twin; settles once the twin is written (its failure is ignored). */
export function writeMirrored(localKey: string, value: string): Promise<void> {
  writeKey(localKey, value);
  const kv = twinOf(localKey);
  if (!kv) return Promise.resolve();
  return invoke('kv_write', { key: kv, value }).then(
    () => {},
    () => {},
  );
}

/** Removes the user's local records; preferences (theme, clock face, e-mail, notice, reminder) stay. */
export function clearLocalUserData(): void {
  clearGeneration++;
  for (const key of [K.dailyLedger, K.recentTasks, K.selection, K.dayHistory, K.awayOk, K.localOwner]) {
    removeKey(key);
  }
  for (const { kv } of kMirrored) invokeQuietly('kv_write', { key: kv, value: '' });
  const keys = allKeys();
  for (let i = keys.length - 1; i >= 0; i--) {
    if (keys[i]!.startsWith(K.moodPrefix)) removeKey(keys[i]!);
  }
}

/** Makes `userId` the owner of the local records; answers whether a previous owner's records were cleared. */
export function claimLocalOwner(userId: string): boolean {
  const current = readKey(K.localOwner);
  if (current === userId) return false;
  const cleared = current !== null;
  if (cleared) clearLocalUserData();
  writeKey(K.localOwner, userId);
  return cleared;
}

export function localOwner(): string | null {
  return readKey(K.localOwner);
}

/**
 * Brings mirrored keys back from their native files once the owner is settled. A key present locally is
 * kept, except that a same-day ledger in the file with larger figures raises the local one.
 */
export async function restoreMirroredKeys(ownerSettled: Promise<unknown>): Promise<void> {
  await ownerSettled.catch(() => {});
  const generation = clearGeneration;
  await Promise.all(
    kMirrored.map(async ({ local, kv }) => {
      const mergeable = local === K.dailyLedger;
      if (readKey(local) !== null && !mergeable) return;
      let text: unknown;
      try {
        text = await invoke('kv_read', { key: kv });
      } catch {
        return;
      }
      if (generation !== clearGeneration) return;
      if (typeof text !== 'string' || text === '') return;
      const current = readKey(local);
      if (current === null) {
        writeKey(local, text);
        return;
      }
      if (!mergeable) return;
      const merged = mergeLedgers(current, text);
      if (merged) void writeMirrored(local, ledgerText(merged));
    }),
  );
}
