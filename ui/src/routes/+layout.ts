// Rendered in the web view only: no server, nothing prerendered.
export const ssr = false;
export const prerender = false;
export const trailingSlash = 'ignore';
