// The e-mail check of the sign-in form.

export const kExampleAddress = 'you@company.com';
export const kExampleDomain = 'company.com';

/** Answers the trimmed address when it is valid, else the problem to show at the field. */
export function checkEmail(input: string): { email: string } | { problem: string } {
  const email = input.trim();
  if (email === '') return { problem: 'Enter the email address you use for Trellion.' };
  if (/\s/.test(email)) return { problem: 'An email address has no spaces in it.' };
  const at = email.indexOf('@');
  if (at < 0) return { problem: 'That isn’t an email address — it needs an @ and the domain after it.' };
  if (at === 0) return { problem: 'Something goes before the @ — the name part of your address.' };
  const domain = email.slice(at + 1);
  const valid =
    email.length <= 254 && domain.includes('.') && !domain.startsWith('.') && !domain.endsWith('.') && !domain.includes('@');
  if (!valid) {
    return { problem: `That isn’t a whole email address — it needs a domain after the @, like ${kExampleDomain}.` };
  }
  return { email };
}

/** The toast when a user arrives: says so when the browser chose another account than the one typed. */
export function arrivalText(userEmail: string, submitted: string | null): string {
  if (!submitted || submitted.toLowerCase() === userEmail.toLowerCase()) return `Signed in as ${userEmail}`;
  return `Signed in as ${userEmail} — not ${submitted}: the browser was signed in as this account.`;
}

/** Where the mascot looks while the user types: 8 (left) to 92 (right), 50 when nothing fits. */
export function gazeFor(textLength: number, fieldWidth: number): number {
  const fits = (fieldWidth - 24) / 7.7;
  if (fits <= 0) return 50;
  return Math.round(8 + 84 * Math.min(1, textLength / fits));
}
