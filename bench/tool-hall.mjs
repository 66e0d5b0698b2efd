// Tool hall benchmark: the hall with 300 tools rendered in Chromium (the page served by
// the local service's test stand-in, the catalogue by the page tests' fake backend).
// The figures, each the median and the 95th percentile over the runs:
//   first    the first render of all 300 cards, when every card is built (the hall
//            builds a screenful or so at once and the rest in the frames after);
//   render   one full render of the hall: building the cards' markup, parsing what is
//            new, binding it and starting the decoration (goal: at most 50 ms), for
//            the first category (60 cards) and for all 300 cards at once;
//   search   one settled search re-render, the same work for a keyword that lists a
//            tenth of the tools (goal: at most 16 ms, one frame).
// Every request is answered from memory (a stand-in for fetch), so only the page's own
// scripting is measured, its backend client's reading of the catalogue included; the
// shell's installed checks and policy texts answer at once with "not installed" and no
// text. bench/tool-hall-shell.mjs measures the same in the shell's own window.
//
//   node bench/tool-hall.mjs [runs]      (default 30; needs npm ci and Debian's chromium)
import { chromium } from 'playwright-core';
import { startFakeBackend } from '../tests/e2e/lib/fake-backend.mjs';
import { startUiServer } from '../tests/e2e/lib/ui-server.mjs';
import { CHROMIUM_ARGS, defineShellKey } from '../tests/e2e/lib/harness.mjs';
import { answerFromMemory, hallTools, reportHall, timeHall } from './lib/hall.mjs';

const runs = Number(process.argv[2] ?? 30);

const backend = await startFakeBackend();
const ui = await startUiServer({ apiBase: backend.url });
const browser = await chromium.launch({ executablePath: process.env.OSTRAKIT_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 786 } });
  await defineShellKey(context, ui.key);
  const page = await context.newPage();
  const token = backend.issueToken('alice');
  await page.goto(ui.url + '#/login');
  await page.evaluate((t) => {
    localStorage.setItem('ostra_token', t);
    localStorage.setItem('ostra_user', JSON.stringify({ username: 'alice', is_admin: false }));
  }, token);
  await page.goto(ui.url + '#/down');
  await page.reload();
  await page.waitForSelector('.down-card');

  await page.evaluate(`(${answerFromMemory})(${JSON.stringify(hallTools)})`);
  const result = await page.evaluate(timeHall, { n: runs });
  const figuresOnly = process.argv.includes('--figures');
  if (!figuresOnly) console.log(`tool hall benchmark, ${hallTools.length} tools, ${runs} runs, Chromium ${browser.version()}`);
  reportHall(result, { engine: 'Chromium', figuresOnly, total: false });
} finally {
  await browser.close();
  await ui.close();
  await backend.close();
}
