// The licence notices, a script module of its own made by the build (ui/scripts/licences.mjs).
declare module 'virtual:licence-notices' {
  const text: string;
  export default text;
}
