// Checks that let a form refuse a bad value before any command is sent. They mirror the back
// end's own checks, which stay the authority.

const controlCharacter = /[\u0000-\u001f\u007f]/;

/** Git's reference-name rules, for branch, tag and remote names. */
export function isValidRefName(name: string): boolean {
  if (name === '' || name === '@' || name === 'HEAD') return false;
  if (name.startsWith('-') || name.startsWith('/') || name.endsWith('/') || name.endsWith('.')) return false;
  if (name.includes('..') || name.includes('@{')) return false;
  if (/[\u0000-\u0020\u007f~^:?*[\\]/.test(name)) return false;
  return name.split('/').every((part) => part !== '' && !part.startsWith('.') && !part.endsWith('.lock'));
}

const remoteSchemes = new Set(['https', 'http', 'ssh', 'git', 'git+ssh', 'file']);

/** A URL of a known scheme, an scp-like address or a local path; never git's transport::address. */
export function isValidRemoteUrl(address: string): boolean {
  if (address === '' || address.startsWith('-') || controlCharacter.test(address)) return false;
  if (/^[A-Za-z0-9+.-]+::/.test(address)) return false;
  const separator = address.indexOf('://');
  if (separator < 0) return true;
  return separator + 3 < address.length && remoteSchemes.has(address.slice(0, separator).toLowerCase());
}

export function isValidFolderName(name: string): boolean {
  if (name === '' || name === '.' || name === '..' || name.toLowerCase() === '.git') return false;
  if (name.startsWith('-') || name.endsWith('.') || name.endsWith(' ')) return false;
  return !/[\u0000-\u001f\u007f/\\:*?"<>|]/.test(name);
}

export function isValidLfsPattern(pattern: string): boolean {
  const trimmed = pattern.trim();
  return trimmed !== '' && !trimmed.startsWith('-') && !trimmed.startsWith('#') && !controlCharacter.test(trimmed);
}

function isValidIdentityPart(text: string): boolean {
  return text !== '' && !text.startsWith('-') && !/[<>]/.test(text) && !controlCharacter.test(text);
}

export function isValidIdentity(name: string, email: string): boolean {
  const trimmedEmail = email.trim();
  return isValidIdentityPart(name.trim()) && isValidIdentityPart(trimmedEmail) && !/\s/u.test(trimmedEmail);
}

/** What is wrong with a repository display name, or null. The length counts code points. */
export function displayNameProblem(name: string): 'multiline' | 'tooLong' | null {
  const trimmed = name.trim();
  if (/[\u0000-\u001f\u007f-\u009f]/.test(trimmed)) return 'multiline';
  if ([...trimmed].length > 80) return 'tooLong';
  return null;
}
