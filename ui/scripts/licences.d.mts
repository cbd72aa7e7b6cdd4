import type { Plugin } from 'vite';

export interface NpmPackage {
  name: string;
  version: string;
  licence: string;
  files: string[];
}
export interface DebianPackage {
  name: string;
  copyright: string | null;
}
type Query = (files: string[]) => string;

export function npmPackages(root?: string): NpmPackage[];
export function debianPackages(linked: string[], options?: { query?: Query; docs?: string }): { packages: DebianPackage[]; unowned: string[] };
export function licenceNotices(options?: { root?: string; linked?: string[]; query?: Query; docs?: string }): { text: string; inputs: string[] };
export function moduleSource(text: string): string;
export function licenceNoticesPlugin(made?: string): Plugin;
