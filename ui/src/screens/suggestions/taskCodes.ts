// Task codes such as "WEB-142" in a window's title or address.

const kReadChars = 4000;
const kMaxCodes = 10;
// A code is ASCII letters and digits; a letter or digit of any script glued to it spoils it ("ÄBC-12" is
// no "BC-12").
const kCode = /(?<![\p{L}\p{N}])([A-Za-z][A-Za-z0-9]{1,9})-([0-9]{1,9})(?![\p{L}\p{N}])/gu;

export function extractTaskCodes(text: string): string[] {
  const codes: string[] = [];
  for (const m of text.slice(0, kReadChars).matchAll(kCode)) {
    const digits = m[2]!;
    if (digits.startsWith('0')) continue;
    const code = `${m[1]!.toUpperCase()}-${digits}`;
    if (codes.includes(code)) continue;
    codes.push(code);
    if (codes.length === kMaxCodes) break;
  }
  return codes;
}

/** The project part of a code: everything before its last "-". */
export const projectOfCode = (code: string) => code.slice(0, code.lastIndexOf('-'));
