// Outside pages open only through the shell's opener, and only over https.

export const browserFailure = 'Le navigateur n’a pas pu ouvrir cette page.';

/** Opens the page; the failure text when it could not be opened, else null. */
export async function openPage(open: (url: string) => Promise<void>, url: string): Promise<string | null> {
  if (!/^https:\/\/[^\s]+$/i.test(url)) return browserFailure;
  try {
    await open(url);
    return null;
  } catch {
    return browserFailure;
  }
}
