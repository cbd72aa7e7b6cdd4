// The seven short-text requests of the repository view, what their dialog shows and how it
// checks what is typed before anything is sent.

import { isValidLfsPattern, isValidRefName, isValidRemoteUrl } from '$lib/logic/validation';

export type NameRequest =
  | { kind: 'createBranch'; start: string | null; startLabel: string }
  | { kind: 'renameBranch'; name: string }
  | { kind: 'createTag'; target: string | null; targetLabel: string }
  | { kind: 'stash' }
  | { kind: 'addRemote'; suggestedName: string }
  | { kind: 'editRemoteUrl'; name: string; url: string }
  | { kind: 'lfsTrack' };

/** What the dialog hands its owner: name, address and pattern trimmed, the message as typed. */
export interface NameAnswer {
  name: string;
  url: string;
  pattern: string;
  message: string;
  option: boolean;
}

export interface NameFields {
  name?: string;
  url?: string;
  pattern?: string;
  message?: { label: string; placeholder: string };
  option?: string;
}

export interface NameDialogTexts {
  title: string;
  subtitle: string;
  fields: NameFields;
  button: string;
}

const optionalMessage = 'Message (facultatif)';

export function nameDialogTexts(request: NameRequest): NameDialogTexts {
  switch (request.kind) {
    case 'createBranch':
      return {
        title: 'Nouvelle branche',
        subtitle: `À partir de ${request.startLabel}`,
        fields: { name: 'Nom de la branche', option: 'Changer vers cette branche' },
        button: 'Créer la branche'
      };
    case 'renameBranch':
      return { title: 'Renommer la branche', subtitle: `Nom actuel : ${request.name}`, fields: { name: 'Nouveau nom' }, button: 'Renommer' };
    case 'createTag':
      return {
        title: 'Nouveau tag',
        subtitle: `Sur ${request.targetLabel}`,
        fields: { name: 'Nom du tag', message: { label: optionalMessage, placeholder: 'Avec un message, le tag est annoté.' } },
        button: 'Créer le tag'
      };
    case 'stash':
      return {
        title: 'Mettre de côté',
        subtitle: 'Vos modifications sont retirées des fichiers et gardées dans un stash.',
        fields: {
          message: { label: optionalMessage, placeholder: 'Décrivez ce que vous mettez de côté.' },
          option: 'Inclure les fichiers non suivis'
        },
        button: 'Mettre de côté'
      };
    case 'addRemote':
      return {
        title: 'Ajouter un dépôt distant',
        subtitle: 'Pour échanger des commits avec ce dépôt.',
        fields: { name: 'Nom', url: 'Adresse du dépôt' },
        button: 'Ajouter'
      };
    case 'editRemoteUrl':
      return {
        title: 'Modifier l’adresse du dépôt distant',
        subtitle: `Dépôt distant « ${request.name} »`,
        fields: { url: 'Nouvelle adresse' },
        button: 'Modifier l’adresse'
      };
    case 'lfsTrack':
      return {
        title: 'Suivre des fichiers avec Git LFS',
        subtitle: 'Les fichiers de ce type iront dans Git LFS. Le fichier .gitattributes sera modifié.',
        fields: { pattern: 'Motif de fichiers' },
        button: 'Suivre'
      };
  }
}

/** The values a request's dialog opens with. */
export function initialNameAnswer(request: NameRequest): NameAnswer {
  return {
    name: request.kind === 'renameBranch' ? request.name : request.kind === 'addRemote' ? request.suggestedName : '',
    url: request.kind === 'editRemoteUrl' ? request.url : '',
    pattern: '',
    message: '',
    option: true
  };
}

export const refNameProblem = 'Git n’accepte pas ce nom : évitez notamment les espaces et les caractères ~ ^ : ? * [ \\.';
export const remoteUrlProblem = 'Cette adresse n’est pas acceptée : utilisez une adresse HTTPS, SSH ou un chemin local.';
export const lfsPatternProblem = 'Ce motif n’est pas accepté : il ne peut pas commencer par - ou #.';

export interface NameCheck {
  /** The line shown under the fields, or null. */
  problem: string | null;
  /** Which fields are marked invalid. */
  invalid: { name: boolean; url: boolean; pattern: boolean };
  /** Every shown field valid and, for a rename or a new address, changed. */
  acceptable: boolean;
}

/** Checks the typed values; `failure` is the text of the last refused submission. */
export function checkNameAnswer(request: NameRequest, values: NameAnswer, failure: string | null): NameCheck {
  const { fields } = nameDialogTexts(request);
  const name = values.name.trim();
  const url = values.url.trim();
  const pattern = values.pattern.trim();
  const nameValid = fields.name === undefined || isValidRefName(name);
  const urlValid = fields.url === undefined || isValidRemoteUrl(url);
  const patternValid = fields.pattern === undefined || isValidLfsPattern(pattern);
  const invalid = { name: !nameValid && name !== '', url: !urlValid && url !== '', pattern: !patternValid && pattern !== '' };
  const problem = invalid.name ? refNameProblem : invalid.url ? remoteUrlProblem : invalid.pattern ? lfsPatternProblem : failure;
  const unchanged =
    (request.kind === 'renameBranch' && name === request.name) || (request.kind === 'editRemoteUrl' && url === request.url.trim());
  return { problem, invalid, acceptable: nameValid && urlValid && patternValid && !unchanged };
}

/** The values as handed to the owner. */
export function submittedNameAnswer(values: NameAnswer): NameAnswer {
  return { name: values.name.trim(), url: values.url.trim(), pattern: values.pattern.trim(), message: values.message, option: values.option };
}
