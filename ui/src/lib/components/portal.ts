// Moves an element to the end of the document's body, out of any clipping or transformed
// ancestor, for the life of the element (menus, dialogs).
export function portal(node: HTMLElement): () => void {
  document.body.appendChild(node);
  return () => node.remove();
}
