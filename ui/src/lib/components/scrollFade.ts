// Scroll fade: masks the edges of a scrolling element where more content lies beyond them.
// The stylesheet draws the mask from `data-scroll-fade`, `data-fade-top` and `data-fade-bottom`.

const edge = 1;

/** An attachment: `{@attach scrollFade}` on the scrolling element. */
export function scrollFade(node: HTMLElement): () => void {
  const update = () => {
    const below = node.scrollHeight - node.clientHeight - node.scrollTop;
    node.toggleAttribute('data-fade-top', node.scrollTop > edge);
    node.toggleAttribute('data-fade-bottom', below > edge);
  };

  const resized = new ResizeObserver(update);
  const observeChildren = () => {
    resized.disconnect();
    resized.observe(node);
    for (const child of node.children) resized.observe(child);
  };
  const mutated = new MutationObserver(() => {
    observeChildren();
    update();
  });

  node.setAttribute('data-scroll-fade', '');
  node.addEventListener('scroll', update, { passive: true });
  mutated.observe(node, { childList: true });
  observeChildren();
  update();

  return () => {
    node.removeEventListener('scroll', update);
    mutated.disconnect();
    resized.disconnect();
    node.removeAttribute('data-scroll-fade');
    node.removeAttribute('data-fade-top');
    node.removeAttribute('data-fade-bottom');
  };
}
