// The context menus of the sidebar's rows and of history rows: their labels, entries in order
// and which entries are disabled. The repository view supplies the state and the actions.

import type { ContextMenuItem } from '$lib/components/menu';
import { isInsideRelativePath } from '$lib/logic/paths';
import type { LocalBranch, RefTarget, StashEntry, SubmoduleEntry, WorktreeEntry } from '$lib/logic/types';
import type { MenuTarget } from './sidebarTargets';

export interface MenuState {
  current: LocalBranch | null;
  remotes: readonly string[];
  /** The runner runs something, or an operation is in progress. */
  operationBusy: boolean;
  /** The runner runs something. */
  remoteBusy: boolean;
}

export interface MenuActions {
  switchTo(branch: LocalBranch): void;
  checkoutRemote(branch: RefTarget, remote: string): void;
  merge(reference: string): void;
  rebaseOnto(reference: string): void;
  showBranch(name: string): void;
  newBranch(start: string, label: string): void;
  renameBranch(name: string): void;
  deleteBranch(name: string): void;
  deleteRemoteBranch(branch: RefTarget, remote: string): void;
  editRemoteUrl(remote: string): void;
  removeRemote(remote: string): void;
  pushTag(tag: string, remote: string): void;
  deleteTag(tag: string): void;
  updateSubmodule(submodule: SubmoduleEntry): void;
  openSubmodule(submodule: SubmoduleEntry): void;
  openWorktree(worktree: WorktreeEntry): void;
  removeWorktree(worktree: WorktreeEntry): void;
  lfsUntrack(pattern: string): void;
  applyStash(stash: StashEntry): void;
  popStash(stash: StashEntry): void;
  dropStash(stash: StashEntry): void;
  newTag(target: string, label: string): void;
  cherryPick(commit: string): void;
  revert(commit: string): void;
  reword(commit: string, shortId: string): void;
  interactiveRebase(commit: string): void;
  copyId(commit: string): void;
}

export interface Menu {
  label: string;
  items: ContextMenuItem[];
}

/** "Fusionner dans {current}" and "Rebaser {current} sur cette référence…", when on a branch. */
function mergeEntries(reference: string, state: MenuState, actions: MenuActions): ContextMenuItem[] {
  const current = state.current;
  if (!current) return [];
  const disabled = state.operationBusy || reference === current.name;
  return [
    { label: `Fusionner dans ${current.name}`, disabled, run: () => actions.merge(reference) },
    { label: `Rebaser ${current.name} sur cette référence…`, disabled, run: () => actions.rebaseOnto(reference) }
  ];
}

export function sidebarMenu(target: MenuTarget, state: MenuState, actions: MenuActions): Menu {
  switch (target.kind) {
    case 'local': {
      const { branch } = target;
      return {
        label: `Actions de la branche ${branch.name}`,
        items: [
          { label: 'Changer vers cette branche', disabled: branch.isCurrent, run: () => actions.switchTo(branch) },
          ...mergeEntries(branch.name, state, actions),
          { label: 'Afficher seulement cette branche', run: () => actions.showBranch(branch.name) },
          {
            label: 'Nouvelle branche à partir d’ici…',
            run: () => actions.newBranch(branch.target, `${branch.name} (${branch.shortTarget})`)
          },
          { label: 'Renommer…', run: () => actions.renameBranch(branch.name) },
          { label: 'Supprimer…', danger: true, disabled: branch.isCurrent, run: () => actions.deleteBranch(branch.name) }
        ]
      };
    }
    case 'remote': {
      const { branch, remote } = target;
      return {
        label: `Actions de la branche ${branch.name}`,
        items: [
          { label: 'Récupérer et changer vers cette branche', run: () => actions.checkoutRemote(branch, remote) },
          ...mergeEntries(branch.name, state, actions),
          { label: 'Afficher seulement cette branche', run: () => actions.showBranch(branch.name) },
          {
            label: 'Nouvelle branche à partir d’ici…',
            run: () => actions.newBranch(branch.target, `${branch.name} (${branch.shortTarget})`)
          },
          {
            label: 'Supprimer du dépôt distant…',
            danger: true,
            disabled: state.remoteBusy,
            run: () => actions.deleteRemoteBranch(branch, remote)
          }
        ]
      };
    }
    case 'remoteGroup':
      return {
        label: `Actions du dépôt distant ${target.remote}`,
        items: [
          { label: 'Modifier l’adresse…', disabled: state.remoteBusy, run: () => actions.editRemoteUrl(target.remote) },
          { label: 'Retirer ce dépôt distant…', danger: true, disabled: state.remoteBusy, run: () => actions.removeRemote(target.remote) }
        ]
      };
    case 'tag': {
      const { tag } = target;
      return {
        label: `Actions du tag ${tag.name}`,
        items: [
          ...state.remotes.map((remote) => ({
            label: `Envoyer vers ${remote}`,
            disabled: state.remoteBusy,
            run: () => actions.pushTag(tag.name, remote)
          })),
          ...mergeEntries(tag.name, state, actions),
          { label: 'Nouvelle branche à partir d’ici…', run: () => actions.newBranch(tag.target, `${tag.name} (${tag.shortTarget})`) },
          { label: 'Supprimer…', danger: true, run: () => actions.deleteTag(tag.name) }
        ]
      };
    }
    case 'submodule': {
      const { submodule } = target;
      const initialised = submodule.state !== 'notInitialized';
      return {
        label: `Actions du sous-module ${submodule.path}`,
        items: [
          {
            label: initialised ? 'Mettre à jour' : 'Initialiser',
            disabled: state.remoteBusy,
            run: () => actions.updateSubmodule(submodule)
          },
          {
            label: 'Ouvrir comme dépôt',
            disabled: !initialised || !isInsideRelativePath(submodule.path),
            run: () => actions.openSubmodule(submodule)
          }
        ]
      };
    }
    case 'worktree': {
      const { worktree } = target;
      return {
        label: `Actions du worktree ${worktree.path}`,
        items: [
          { label: 'Ouvrir', disabled: worktree.isCurrent || worktree.missing, run: () => actions.openWorktree(worktree) },
          {
            label: 'Retirer…',
            danger: true,
            disabled: worktree.isMain || worktree.isCurrent || worktree.locked,
            run: () => actions.removeWorktree(worktree)
          }
        ]
      };
    }
    case 'lfsPattern':
      return {
        label: `Actions du motif ${target.pattern}`,
        items: [{ label: 'Ne plus suivre…', danger: true, run: () => actions.lfsUntrack(target.pattern) }]
      };
    case 'stash': {
      const { stash } = target;
      return {
        label: 'Actions du stash',
        items: [
          { label: 'Appliquer', run: () => actions.applyStash(stash) },
          { label: 'Appliquer et retirer', run: () => actions.popStash(stash) },
          { label: 'Supprimer…', danger: true, run: () => actions.dropStash(stash) }
        ]
      };
    }
  }
}

export function commitMenu(commit: { id: string; shortId: string }, state: MenuState, actions: MenuActions): Menu {
  const busy = state.operationBusy;
  return {
    label: `Actions du commit ${commit.shortId}`,
    items: [
      { label: 'Nouvelle branche à partir d’ici…', run: () => actions.newBranch(commit.id, commit.shortId) },
      { label: 'Nouveau tag ici…', run: () => actions.newTag(commit.id, commit.shortId) },
      { label: 'Reprendre ce commit ici (cherry-pick)', disabled: busy, run: () => actions.cherryPick(commit.id) },
      { label: 'Annuler ce commit (revert)', disabled: busy, run: () => actions.revert(commit.id) },
      { label: 'Modifier le message…', disabled: busy, run: () => actions.reword(commit.id, commit.shortId) },
      { label: 'Rebase interactif à partir d’ici…', disabled: busy, run: () => actions.interactiveRebase(commit.id) },
      { label: 'Copier l’identifiant', run: () => actions.copyId(commit.id) }
    ]
  };
}
