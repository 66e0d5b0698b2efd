// Bundles the page's ES modules (app/shell/ui/src/) into the two scripts the page loads,
// in this order: js/api.js (the backend client, entry src/api/main.js) and js/app.js
// (the rest of the page, entry src/app/main.js). Each is one readable IIFE; the
// @OSTRAKIT_*@ tokens stay in the output for the embed step to substitute.
//
// js/api.js defines the backend client's interface on window before js/app.js runs, so
// js/app.js does not carry a second copy: its imports of src/api/backend.js read those
// names from window.
//
//   node cmake/bundle-page.mjs SRC_DIR OUT_DIR    writes OUT_DIR/js/api.js and OUT_DIR/js/app.js
import * as esbuild from 'esbuild';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Module paths in the bundles' comments are written from the repository's root,
// wherever the build runs.
const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const common = {
  absWorkingDir: repoRoot,
  bundle: true,
  format: 'iife',
  charset: 'utf8',
  legalComments: 'inline',
  logLevel: 'silent',
  write: false,
};

async function exportNames(file) {
  const r = await esbuild.build({ ...common, entryPoints: [file], format: 'esm', metafile: true, outdir: 'x' });
  return Object.values(r.metafile.outputs)[0].exports;
}

// Resolves imports of the backend client to the names js/api.js defined on window.
function backendFromWindow(backendFile, names) {
  return {
    name: 'backend-from-window',
    setup(build) {
      build.onResolve({ filter: /backend(\.js)?$/ }, (args) => {
        const file = path.resolve(args.resolveDir, args.path.endsWith('.js') ? args.path : args.path + '.js');
        return file === backendFile ? { path: file, namespace: 'served-by-api-js' } : undefined;
      });
      build.onLoad({ filter: /.*/, namespace: 'served-by-api-js' }, () => ({
        contents: names.map((n) => `export const ${n} = window.${n};`).join('\n') + '\n',
        loader: 'js',
      }));
    },
  };
}

// Returns { "js/api.js": text, "js/app.js": text }.
export async function bundlePage(srcDir) {
  const backendFile = path.resolve(srcDir, 'api/backend.js');
  const banner = (what) => `// ${what}, built from app/shell/ui/src/ by cmake/bundle-page.mjs: edit the modules there.`;
  const api = await esbuild.build({
    ...common,
    entryPoints: [path.join(srcDir, 'api/main.js')],
    banner: { js: banner('The backend client') },
  });
  const app = await esbuild.build({
    ...common,
    entryPoints: [path.join(srcDir, 'app/main.js')],
    banner: { js: banner('The page') },
    plugins: [backendFromWindow(backendFile, await exportNames(backendFile))],
  });
  return { 'js/api.js': api.outputFiles[0].text, 'js/app.js': app.outputFiles[0].text };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [srcDir, outDir] = process.argv.slice(2);
  if (!srcDir || !outDir) {
    console.error('usage: node cmake/bundle-page.mjs SRC_DIR OUT_DIR');
    process.exit(2);
  }
  try {
    const files = await bundlePage(path.resolve(srcDir));
    for (const [rel, text] of Object.entries(files)) {
      const out = path.join(outDir, rel);
      await fs.mkdir(path.dirname(out), { recursive: true });
      await fs.writeFile(out, text);
    }
  } catch (e) {
    // esbuild's own report names the module, line and column.
    const msgs = e.errors ? await esbuild.formatMessages(e.errors, { kind: 'error' }) : [String(e)];
    console.error(msgs.join('\n'));
    process.exit(1);
  }
}
