let loading: Promise<string> | null = null;

/** The licence notices, fetched once for the life of the page. */
export function loadLicenceNotices(): Promise<string> {
  loading ??= import('virtual:licence-notices').then((module) => module.default);
  return loading;
}
