// Mounts the fixture named by `?fixture=` with the page's global stylesheet and fonts.
import '@fontsource-variable/inter/wght.css';
import '@fontsource-variable/jetbrains-mono/wght.css';
import '../../src/app.css';
import { mount, type Component } from 'svelte';

const fixtures = import.meta.glob<{ default: Component }>('./fixtures/*.svelte');

async function start() {
  const name = new URLSearchParams(location.search).get('fixture') ?? 'Controls';
  const load = fixtures[`./fixtures/${name}.svelte`];
  if (!load) throw new Error(`no fixture ${name}`);
  const { default: fixture } = await load();
  mount(fixture, { target: document.getElementById('root')! });
  document.documentElement.dataset.harnessReady = 'true';
}

void start();
