// Builders of back-end records for the helpers' tests: the fields a test does not name get
// plain defaults.

import type { FileChange, HostedRepository, Pipeline, PullRequest, StatusCheck, WorkingChanges } from './types';

export function fileChange(path: string, fields: Partial<FileChange> = {}): FileChange {
  return {
    path,
    oldPath: null,
    status: 'modified',
    untracked: false,
    conflicted: false,
    additions: 1,
    deletions: 0,
    ...fields
  };
}

export function workingChanges(
  staged: FileChange[],
  unstaged: FileChange[],
  totals: Partial<Pick<WorkingChanges, 'totalStaged' | 'totalUnstaged'>> = {}
): WorkingChanges {
  return {
    staged,
    unstaged,
    totalStaged: totals.totalStaged ?? staged.length,
    totalUnstaged: totals.totalUnstaged ?? unstaged.length
  };
}

export function pipeline(id: string, fields: Partial<Pipeline> = {}): Pipeline {
  return {
    id,
    buildNumber: Number(id) || 0,
    name: null,
    displayNumber: null,
    pullRequest: null,
    state: 'inProgress',
    branch: 'main',
    createdAt: null,
    durationSeconds: null,
    url: `https://bitbucket.org/team/app/pipelines/results/${id}`,
    steps: [],
    ...fields
  };
}

export function statusCheck(key: string, fields: Partial<StatusCheck> = {}): StatusCheck {
  return { key, name: key, state: 'successful', description: null, url: null, updatedAt: null, ...fields };
}

export function pullRequest(id: number, fields: Partial<PullRequest> = {}): PullRequest {
  return {
    id,
    title: 'Ajoute la connexion',
    sourceBranch: 'feature/login',
    destinationBranch: 'main',
    author: 'Ada Lovelace',
    createdAt: null,
    url: `https://bitbucket.org/team/app/pull-requests/${id}`,
    reviewers: [],
    build: null,
    ...fields
  };
}

/** A hosted repository of the workspace "team" with both clone addresses. */
export function hostedRepository(slug: string, fields: Partial<HostedRepository> = {}): HostedRepository {
  return {
    workspace: 'team',
    slug,
    name: slug,
    project: null,
    updatedAt: null,
    httpsUrl: `https://example.org/team/${slug}.git`,
    sshUrl: `git@example.org:team/${slug}.git`,
    private: true,
    ...fields
  };
}
