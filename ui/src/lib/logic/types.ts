// The back end's JSON shapes, as the commands return them. Every module of the interface
// imports them from here.

/** State of a build, a check or a pipeline at a forge. */
export type BuildState = 'pending' | 'inProgress' | 'successful' | 'failed' | 'stopped';
