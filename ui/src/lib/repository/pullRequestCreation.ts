// A pull-request draft for the open repository, on its references and its remote-operation runner.
// It starts once the references are read: before that there is no branch to start on.

import { remoteBranchNames } from '$lib/logic/pullRequestForm';
import type { ForgeLink } from '$lib/logic/types';
import type { AtlassianGateway, HistoryGateway } from '$lib/shell/gateways';
import { PullRequestDraft, type PullRequestDraftOptions } from '$lib/stores/pullRequestDraft.svelte';
import type { RepositoryControls } from './controls.svelte';

export function startPullRequestDraft(
  controls: Pick<RepositoryControls, 'path' | 'references' | 'runner'>,
  gateways: { atlassianGateway: AtlassianGateway; historyGateway: HistoryGateway },
  issues: PullRequestDraftOptions['issues'],
  link: ForgeLink
): PullRequestDraft {
  const draft = new PullRequestDraft({
    atlassian: gateways.atlassianGateway,
    history: gateways.historyGateway,
    path: controls.path,
    link,
    issues,
    branches: () => controls.references.refs.local,
    destinations: () => remoteBranchNames(controls.references.refs.remotes, link.remote) ?? [],
    send: (branch, remote) => controls.runner.sendBranch(branch, remote),
    transferBusy: () => controls.runner.running !== null
  });
  const references = controls.references;
  void (references.loaded ? draft.start() : references.refresh().then(() => draft.start()));
  return draft;
}
