// Outside pages open only through the shell's opener, and only over https.
import { isHttpsAddress } from '$lib/logic/accounts';

export const browserFailure = 'Le navigateur n’a pas pu ouvrir cette page.';

/** Opens the page; the failure text when it could not be opened, else null. */
export async function openPage(open: (url: string) => Promise<void>, url: string): Promise<string | null> {
  if (!isHttpsAddress(url)) return browserFailure;
  try {
    await open(url);
    return null;
  } catch {
    return browserFailure;
  }
}
