// node printing_defaults.mjs BASE-URL PRINTER SHOTS-DIR [NAME=VALUE...]
// A person at the printer's "Printing Defaults" page in Debian's chromium:
// sets each NAME to VALUE (a drop-down, a number field or a radio button,
// as the page offers it), saves, and reads the page back. Then takes
// pictures of Printing Defaults and Supplies in English and Korean into
// SHOTS-DIR. Prints one line "NAME=VALUE" per setting as the page shows it
// after saving; exits 1 when the page refuses the change.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

const [base, printer, shots, ...settings] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'zelvo-chromium-'));
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         `--user-data-dir=${profile}`],
});
let status = 0;
try {
  const page = await browser.newPage();
  await page.setExtraHTTPHeaders({ 'Accept-Language': 'en' });
  await page.setViewport({ width: 1100, height: 900 });
  const form = `${base}/${printer}/printing`;
  await page.goto(form, { waitUntil: 'load' });

  const wanted = settings.map((s) => s.split('='));
  for (const [name, value] of wanted) {
    const kind = await page.$eval(`[name="${name}"]`, (e) => (e.tagName === 'SELECT' ? 'select' : e.type));
    if (kind === 'select') await page.select(`select[name="${name}"]`, value);
    else if (kind === 'radio') await page.click(`input[name="${name}"][value="${value}"]`);
    else {
      await page.click(`input[name="${name}"]`, { clickCount: 3 });
      await page.type(`input[name="${name}"]`, value);
    }
  }
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('input[type="submit"]')]);
  const banner = await page.$eval('.banner', (e) => e.textContent).catch(() => '');
  console.error(`banner: ${banner}`);
  if (!/saved/i.test(banner)) status = 1;

  // What the page shows now, read afresh.
  await page.goto(form, { waitUntil: 'load' });
  for (const [name] of wanted) {
    const shown = await page.$$eval(`[name="${name}"]`, (els) => {
      const e = els.find((x) => x.type !== 'radio' || x.checked);
      return e ? e.value : '';
    });
    console.log(`${name}=${shown}`);
  }

  for (const lang of ['en', 'ko']) {
    const p = await browser.newPage();
    await p.setExtraHTTPHeaders({ 'Accept-Language': lang });
    await p.setViewport({ width: 1100, height: 900 });
    for (const what of ['printing', 'supplies']) {
      await p.goto(`${base}/${printer}/${what}`, { waitUntil: 'load' });
      await p.screenshot({ path: join(shots, `${what}-${lang}.png`), fullPage: true });
    }
    await p.close();
  }
} catch (e) {
  console.error(String(e));
  status = 1;
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
process.exit(status);
