// Debian's Chromium through playwright-core's library API; no browser download is involved.
//
// Every browser context watches the engine commands the view calls. A command the engine refuses
// as unknown ("Command not permitted: NAME", status 403) closes the context with a reason that
// names the command, so the step waiting on the page fails at once and says which command the
// view missed, instead of timing out on a control that never appears (or passing because the
// view hides the gap gracefully). A test that wants a refusal asks without the browser, as
// security.test.mjs does.
import { chromium } from 'playwright-core';

const NOT_PERMITTED = 'Command not permitted: ';

// Commands the view already calls although the engine does not offer them yet; the view takes
// their refusal as "nothing there" and no flow here depends on them. A command leaves this list
// when its engine area lands: a run in which one of them answers fails, so no entry outlives
// its reason.
const NOT_YET_OFFERED = new Set([]);

/** @type {WeakMap<import('playwright-core').Browser, {refused: Set<string>, nowOffered: Set<string>}>} */
const commandsByBrowser = new WeakMap();

export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const commands = { refused: new Set(), nowOffered: new Set() };
  commandsByBrowser.set(browser, commands);
  browser.on('context', (context) => watchEngineCommands(context, commands));
  return browser;
}

function refusedError(names) {
  return new Error(`the view called engine command ${names.join(', ')}, which kelvra serve does not offer`);
}

/**
 * The failure for what `browser`'s pages saw of the engine's commands, or null: commands the view
 * called and the engine refused, or listed as not yet offered and answered.
 */
export function engineCommandsError(browser) {
  const { refused, nowOffered } = commandsByBrowser.get(browser) ?? { refused: new Set(), nowOffered: new Set() };
  if (refused.size) return refusedError([...refused]);
  if (nowOffered.size) {
    return new Error(`engine command ${[...nowOffered].join(', ')} is offered now: take it off NOT_YET_OFFERED in lib/browser.mjs`);
  }
  return null;
}

function watchEngineCommands(context, commands) {
  context.on('response', async (response) => {
    const { pathname } = new URL(response.url());
    if (!pathname.startsWith('/ipc/')) return;
    const name = decodeURIComponent(pathname.slice('/ipc/'.length));
    if (NOT_YET_OFFERED.has(name)) {
      if (response.ok()) commands.nowOffered.add(name);
      return;
    }
    if (response.status() !== 403) return;
    // A body that can no longer be read (the page went away) cannot name the command either.
    const body = await response.text().catch(() => '');
    if (!body.includes(NOT_PERMITTED)) return;
    commands.refused.add(name);
    await context.close({ reason: refusedError([name]).message }).catch(() => {});
  });
}
