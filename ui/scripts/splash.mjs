// Copies the splash page into the web build: /splash.html and /splash/{splash.js,splash.css},
// with /splash/inter.woff2 taken from the Latin subset of Inter that the main page ships too.
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const build = join(ui, 'build');
const require = createRequire(import.meta.url);
const inter = require.resolve('@fontsource-variable/inter/files/inter-latin-wght-normal.woff2');

mkdirSync(join(build, 'splash'), { recursive: true });
copyFileSync(join(ui, 'splash', 'splash.html'), join(build, 'splash.html'));
copyFileSync(join(ui, 'splash', 'splash.js'), join(build, 'splash', 'splash.js'));
copyFileSync(join(ui, 'splash', 'splash.css'), join(build, 'splash', 'splash.css'));
copyFileSync(inter, join(build, 'splash', 'inter.woff2'));
