// Settings fixed when the interface is built (scripts/build-ui passes them from CMake).

/** The host of the Git download site named when Git is missing. */
export const gitDownloadHost: string = import.meta.env.VITE_GIT_DOWNLOAD_HOST || 'git-scm.com';

/** Public sites of the hosted services, named in the accounts section and hosting its token pages. */
export const atlassianAccountHost: string = import.meta.env.VITE_ATLASSIAN_ACCOUNT_HOST || 'id.atlassian.com';
export const gitlabHost: string = import.meta.env.VITE_GITLAB_HOST || 'gitlab.com';
export const githubHost: string = import.meta.env.VITE_GITHUB_HOST || 'github.com';
export const azureDevOpsHost: string = import.meta.env.VITE_AZURE_DEVOPS_HOST || 'dev.azure.com';
