// Settings fixed when the interface is built (scripts/build-ui passes them from CMake).

/** The host of the Git download site named when Git is missing. */
export const gitDownloadHost: string = import.meta.env.VITE_GIT_DOWNLOAD_HOST || 'git-scm.com';
