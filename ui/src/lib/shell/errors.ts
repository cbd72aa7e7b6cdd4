// The interface's own French text for every error code of the back end. The back end's
// `message` is shown only inside the five texts that embed it.

import type { CommandError } from '$lib/logic/types';

/** The one test for a command failure: a non-null object with a `code` key. */
export function isCommandError(failure: unknown): failure is CommandError {
  return typeof failure === 'object' && failure !== null && 'code' in failure;
}

/** A forge refused for too many calls: its back-off slows every poller of that forge. */
export function isRateLimited(failure: unknown): boolean {
  return isCommandError(failure) && failure.code === 'rateLimited';
}

const unexpected = 'Une erreur inattendue est survenue.';

/** Where a text carries the failure's own message. */
const messageSlot = '{message}';

const texts: Record<string, string> = {
  gitNotInstalled: 'Git est introuvable sur cette machine.',
  notRepository: 'Ce dossier n’est pas un dépôt Git.',
  alreadyRepository: 'Ce dossier est déjà un dépôt Git : utilisez plutôt « Ouvrir un dépôt ».',
  directoryNotEmpty: 'Ce dossier contient déjà des fichiers : le dépôt n’a pas été créé.',
  unsafeRepository:
    'Git refuse d’ouvrir ce dépôt, car il appartient à un autre utilisateur de cet ordinateur.',
  invalidPath: 'Le chemin de ce dossier n’est pas pris en charge.',
  unknownBranch: 'Cette branche n’existe plus.',
  invalidCommit: 'Cet identifiant de commit n’est pas valide.',
  missingIdentity:
    'Git ne sait pas à quel nom créer ce commit : renseignez votre profil dans les paramètres.',
  invalidIdentity: 'Ce nom ou cette adresse ne peut pas être enregistré.',
  emptyMessage: 'Écrivez un résumé pour ce commit.',
  emptySelection: 'Ces lignes ne contiennent aucune modification à appliquer.',
  staleDiff: 'Ce fichier a changé entre-temps : vérifiez la différence, puis recommencez.',
  invalidName:
    'Git n’accepte pas ce nom : évitez notamment les espaces et les caractères ~ ^ : ? * [ \\.',
  localChangesConflict:
    'Des modifications en cours seraient écrasées : validez-les ou mettez-les de côté.',
  branchNotMerged: 'Cette branche contient des commits qui n’ont pas été fusionnés.',
  alreadyExists: 'Ce nom est déjà utilisé.',
  mergeConflict: 'Des conflits sont à résoudre dans vos fichiers. Le stash a été conservé.',
  nothingToStash: 'Il n’y a aucune modification à mettre de côté.',
  staleStash: 'La liste des stashs a changé : vérifiez votre choix, puis recommencez.',
  invalidRemoteUrl:
    'Cette adresse de dépôt n’est pas acceptée : utilisez une adresse HTTPS, SSH ou un chemin local.',
  authRequired: 'Le dépôt distant demande des identifiants, ou a refusé ceux donnés.',
  sshAuthFailed:
    'Le serveur refuse la connexion SSH : vérifiez que votre clé est ajoutée à votre compte et chargée avec « ssh-add ». Wrenlock ne sait pas encore demander sa phrase secrète.',
  unknownHost:
    'Ce serveur SSH n’est pas encore connu de cette machine : connectez-vous-y une fois depuis un terminal, par exemple avec « ssh -T git@github.com », pour vérifier et accepter son empreinte.',
  remoteUnreachable: 'Impossible de joindre le dépôt distant : {message}',
  pushRejected:
    'Le dépôt distant contient des commits absents d’ici : récupérez-les d’abord avec Pull.',
  noUpstream: 'Cette branche ne suit aucune branche distante : publiez-la d’abord avec Push.',
  divergentBranches: 'Votre branche et la branche distante ont divergé.',
  operationConflict:
    'Des conflits sont à résoudre : corrigez les fichiers signalés, indexez-les, puis terminez l’opération.',
  cancelled: 'L’échange a été arrêté.',
  staleHistory:
    'La branche a changé entre-temps : rouvrez le rebase interactif pour voir ses commits actuels.',
  invalidRebasePlan:
    'Ce plan de rebase ne peut pas s’exécuter : vérifiez les commits à fusionner et les messages.',
  rebaseOverMerge: 'Ces commits contiennent une fusion : ils ne peuvent pas être réécrits un par un.',
  worktreeDirty: 'Ce worktree contient des modifications qui seraient perdues.',
  invalidPattern: 'Ce motif de fichiers n’est pas accepté.',
  invalidSite:
    'Cette adresse n’est pas acceptée : indiquez l’adresse de votre site Jira, comme https://votre-equipe.atlassian.net.',
  invalidAccount: 'Indiquez l’adresse e-mail de votre compte Atlassian et un jeton d’API complet.',
  invalidReference: 'Cette référence n’a pas la forme attendue.',
  notConnected: 'Aucun compte n’est connecté : connectez-le dans les paramètres.',
  unauthorized: 'La connexion est refusée ou a expiré : reconnectez le compte dans les paramètres.',
  oauthUnavailable:
    'La connexion par le navigateur n’est pas configurée dans cette version de Wrenlock : utilisez un jeton d’API.',
  authorizationDenied: 'Vous avez refusé l’accès dans le navigateur : Wrenlock n’est pas connecté.',
  authorizationExpired:
    'Le navigateur n’a pas renvoyé l’autorisation à temps : recommencez la connexion.',
  callbackUnavailable:
    'Le port local 51789, qui reçoit le retour du navigateur, est utilisé par un autre programme. Fermez-le, puis recommencez.',
  noJiraSite: 'Ce compte Atlassian n’a accès à aucun site Jira.',
  forbidden: 'Votre compte n’a pas accès à cette ressource.',
  notFound: 'Introuvable : la ressource n’existe plus, ou votre compte ne la voit pas.',
  serviceUnreachable: 'Service injoignable : {message}',
  rateLimited:
    'Le service limite les appels pour le moment : Wrenlock réessaiera un peu plus tard.',
  invalidDisplayName: 'Ce nom est trop long, ou contient un retour à la ligne.',
  unsupportedImage:
    'Ce fichier n’est pas une image acceptée : choisissez un PNG, un JPEG, un SVG, un WebP, un GIF, un BMP ou un ICO.',
  imageTooLarge: 'Cette image est trop grande : choisissez un fichier plus léger.',
  service: 'Le service a signalé une erreur : {message}',
  git: 'Git a signalé une erreur : {message}',
  storage: 'Impossible d’enregistrer vos réglages : {message}'
};

/** One line of French text for any failure; never empty, never throws. */
export function errorText(failure: unknown): string {
  if (!isCommandError(failure)) return unexpected;
  const code = (failure as { code: unknown }).code;
  const text = typeof code === 'string' && Object.hasOwn(texts, code) ? texts[code] : undefined;
  if (text === undefined) return unexpected;
  if (!text.includes(messageSlot)) return text;
  const message = (failure as { message?: unknown }).message;
  // Joined, not replaced: "$&" or "$1" in the message must come out as written.
  return text.split(messageSlot).join(typeof message === 'string' ? message : String(message ?? ''));
}
