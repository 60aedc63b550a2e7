// The three browser engines behind one small interface, for the page's
// tests: Chromium (Debian's chromium, over the DevTools protocol) and Firefox
// (Debian's firefox-esr, over WebDriver BiDi), both driven by puppeteer-core,
// and WebKit (Debian's WebKitWebDriver with its MiniBrowser, under an Xvfb
// of its own) driven by selenium-webdriver over classic WebDriver.
//
//   const browser = await launch(engine, { node, scratch, downloads, proxy })
//   const page = await browser.open(url, { width, height })
//   await page.evaluate(fn, ...args)   fn's value; fn runs in the page
//   await page.pick(selector, file)    a file picked in a file input
//   await page.click(selector)
//   await page.type(selector, text)    keys typed into a field
//   await page.screenshot(file)        a PNG
//   await page.faults()                the page's errors so far, as texts
//   await page.requests()              the addresses the page asked for so far
//   await page.close()
//   await browser.close()
//
// Each browser saves its downloads in `downloads`, and sends whatever it
// fetches for itself outside this machine to `proxy`, a local port where no
// request gets an answer.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';

// The npm packages, installed by the test web_setup, which runs first;
// without them a test fails and says so.
function nodePackage(node, name) {
  try {
    return createRequire(path.join(node, 'package.json'))(name);
  } catch (error) {
    throw new Error(`${name} is not installed in ${node}: the test web_setup installs it (npm ci), ` +
                    `and did not (${error.message})`);
  }
}

// A browser that is not installed fails the test with the package to install.
function installed(program, where, what) {
  if (!program || !fs.existsSync(program)) {
    throw new Error(`${where} is not installed (${program || 'not found'}): install ${what} ` +
                    '(tools/setup test installs it)');
  }
  return program;
}

// Installed in the page once it has loaded, by every engine: the page's
// errors, its promises that failed unhandled, and what its content policy
// blocked, where the test can ask for them. Classic WebDriver cannot run a
// script before the page's own, and the page passes the errors of its worker
// up as errors of its own.
function watchPage() {
  if (window.morvatelFaults) return;
  const faults = [];
  window.morvatelFaults = faults;
  window.addEventListener('error', (event) => faults.push(`error: ${event.message}`));
  window.addEventListener('unhandledrejection', (event) => faults.push(`unhandled rejection: ${event.reason}`));
  document.addEventListener('securitypolicyviolation', (event) =>
    faults.push(`blocked by the page's policy: ${event.blockedURI} (${event.violatedDirective})`));
}

function pageFaults() {
  return window.morvatelFaults ? window.morvatelFaults.slice() : ['the page was never watched'];
}

// The page's own record of what it fetched, which every engine keeps.
function pageRequests() {
  return performance.getEntriesByType('resource').map((entry) => entry.name);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Chromium and Firefox, through puppeteer-core.
async function launchPuppeteer(engine, { node, scratch, downloads, proxy }) {
  const puppeteer = nodePackage(node, 'puppeteer-core');
  const options = { headless: true, userDataDir: path.join(scratch, `${engine}-profile`) };
  if (engine === 'chromium') {
    Object.assign(options, {
      browser: 'chrome',
      executablePath: installed(process.env.MORVATEL_CHROMIUM, 'Chromium', 'the Debian package chromium'),
      downloadBehavior: { policy: 'allow', downloadPath: downloads },
      args: [
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        `--proxy-server=127.0.0.1:${proxy}`,
        // Chromium's sandbox cannot start as root; a user's browser runs
        // with it.
        ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      ],
    });
  } else {
    Object.assign(options, {
      browser: 'firefox',
      protocol: 'webDriverBiDi',
      executablePath: installed(process.env.MORVATEL_FIREFOX, 'Firefox', 'the Debian package firefox-esr'),
      extraPrefsFirefox: {
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
        // Pages opened from disk each have an origin of their own, as in a
        // user's Firefox (puppeteer's profile turns that off).
        'security.fileuri.strict_origin_policy': true,
        // Everything Firefox fetches for itself goes to the dead proxy;
        // the page's own server, on this machine, is never behind a proxy.
        'network.proxy.type': 1,
        'network.proxy.share_proxy_settings': true,
        'network.proxy.http': '127.0.0.1',
        'network.proxy.http_port': proxy,
        'network.proxy.ssl': '127.0.0.1',
        'network.proxy.ssl_port': proxy,
        'network.proxy.no_proxies_on': '',
        'network.dns.disablePrefetch': true,
        'network.prefetch-next': false,
      },
    });
  }
  const browser = await puppeteer.launch(options);

  return {
    name: `${engine} ${await browser.version()}`,
    async open(url, viewport) {
      const page = await browser.newPage();
      const faults = [];
      const requests = [];
      page.on('pageerror', (error) => faults.push(`page error: ${error}`));
      page.on('console', (message) => message.type() === 'error' && faults.push(`console: ${message.text()}`));
      page.on('request', (request) => requests.push(request.url()));
      await page.setViewport(viewport);
      await page.goto(url);
      await page.evaluate(watchPage);
      return {
        evaluate: (fn, ...args) => page.evaluate(fn, ...args),
        async pick(selector, file) {
          const input = await page.$(selector);
          await input.uploadFile(file);
        },
        click: (selector) => page.click(selector),
        type: (selector, text) => page.type(selector, text),
        screenshot: (file) => page.screenshot({ path: file, fullPage: true }),
        faults: async () => [...faults, ...(await page.evaluate(pageFaults))],
        requests: async () => [...requests, ...(await page.evaluate(pageRequests))],
        close: () => page.close(),
      };
    },
    close: () => browser.close(),
  };
}

// Starts `command` with `args` and resolves to the process once it has
// written a line to its descriptor 3, and the line.
function startWithLine(command, args, options) {
  const child = spawn(command, args, { ...options, stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (data) => (errors += data));
  return new Promise((resolve, reject) => {
    let line = '';
    child.stdio[3].on('data', (data) => {
      line += data;
      if (line.includes('\n')) resolve({ child, line: line.trim() });
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`${command} ended (${code}) before it started: ${errors}`)));
  });
}

function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', resolve);
    child.kill('SIGTERM');
  });
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// WebKit: MiniBrowser under WebKitWebDriver, through selenium-webdriver. The
// browser has no headless mode, so it gets a display of its own, an Xvfb
// started here and stopped with it; and a home of its own, whose download
// folder (XDG_DOWNLOAD_DIR) is `downloads`.
async function launchWebKit({ node, scratch, downloads, proxy }) {
  const { Builder } = nodePackage(node, 'selenium-webdriver');
  const driverProgram = installed(process.env.MORVATEL_WEBKIT_DRIVER, 'WebKitWebDriver',
                                  'the Debian package webkit2gtk-driver');
  const miniBrowser = installed(process.env.MORVATEL_MINIBROWSER, 'MiniBrowser',
                                'the Debian package webkit2gtk-driver (MiniBrowser comes with its libwebkit2gtk)');
  const xvfbProgram = installed(process.env.MORVATEL_XVFB, 'Xvfb', 'the Debian package xvfb');

  const home = path.join(scratch, 'webkit-home');
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.writeFileSync(path.join(home, '.config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);

  let xvfb = null;
  let display = null;
  let webDriver = null;
  let driver = null;
  let port = null;
  const proxyUrl = `http://127.0.0.1:${proxy}`;
  // WebKitWebDriver on a port of its own, for the display and home above.
  const startDriver = async () => {
    port = await freePort();
    webDriver = spawn(driverProgram, [`--port=${port}`], {
      stdio: 'ignore',
      env: {
        ...process.env,
        DISPLAY: `:${display.line}`,
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, '.config'),
        XDG_DOWNLOAD_DIR: downloads,
      },
    });
  };
  try {
    display = await startWithLine(xvfbProgram,
      ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {});
    xvfb = display.child;
    await startDriver();
    driver = await answered(connect(Builder, port, miniBrowser, proxyUrl), 'the first session');
  } catch (error) {
    await driver?.quit().catch(() => {});
    await stop(webDriver);
    await stop(xvfb);
    throw error;
  }
  const capabilities = await driver.getCapabilities();
  // A MiniBrowser session takes 15 downloads and then no more (the 16th
  // never starts, and the WebDriver calls after it never answer): every few
  // pages, each of which saves at most three files, get a fresh session.
  const PAGES_A_SESSION = 4;
  let pages = 0;
  // A new session, once seen to stall (its MiniBrowser never came up, under
  // a loaded machine), is tried once more with WebKitWebDriver started
  // again, and the test says so.
  const freshSession = async () => {
    await answered(driver.quit(), 'the end of a session', 15).catch(() => {});
    try {
      return await answered(connect(Builder, port, miniBrowser, proxyUrl), 'a new session');
    } catch (error) {
      console.log(`# note: ${error.message}; WebKitWebDriver started again`);
      await stop(webDriver);
      await startDriver();
      return answered(connect(Builder, port, miniBrowser, proxyUrl), 'a new session');
    }
  };
  // Every call on the page has a deadline, so that a browser that stops
  // answering fails the case that met it, saying where, instead of leaving
  // the whole test to its time-out.
  const call = (what, fn) => answered(fn(), what);

  return {
    name: `WebKit ${capabilities.get('browserVersion')} (${capabilities.get('browserName')})`,
    async open(url, viewport) {
      if (++pages > PAGES_A_SESSION) {
        pages = 1;
        driver = await freshSession();
      }
      await call('the window size', () => driver.manage().window().setRect(viewport));
      await call(`the page ${url}`, () => driver.get(url));
      await call('the page watch', () => driver.executeScript(watchPage));
      return {
        evaluate: (fn, ...args) => call('a script in the page', () => driver.executeScript(fn, ...args)),
        async pick(selector, file) {
          await call(`a file picked in ${selector}`, () => driver.findElement({ css: selector }).sendKeys(file));
        },
        async click(selector) {
          await call(`a click on ${selector}`, () => driver.findElement({ css: selector }).click());
        },
        async type(selector, text) {
          await call(`keys typed in ${selector}`, () => driver.findElement({ css: selector }).sendKeys(text));
        },
        async screenshot(file) {
          fs.writeFileSync(file, Buffer.from(await call('a screenshot', () => driver.takeScreenshot()), 'base64'));
        },
        faults: () => call('the page faults', () => driver.executeScript(pageFaults)),
        requests: () => call('the page requests', () => driver.executeScript(pageRequests)),
        close: () => call('the blank page', () => driver.get('about:blank')),
      };
    },
    async close() {
      await answered(driver.quit(), 'the end of a session', 15).catch(() => {});
      await stop(webDriver);
      await stop(xvfb);
    },
  };
}

// `promise`, or a failure that names `what` when it has not settled within
// `seconds`: a WebDriver call that never answers.
function answered(promise, what, seconds = 90) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`WebKit gave no answer to ${what} in ${seconds} s`)), seconds * 1000);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// A session with WebKitWebDriver, once it listens.
async function connect(Builder, port, miniBrowser, proxy) {
  const capabilities = {
    browserName: 'MiniBrowser',
    'webkitgtk:browserOptions': {
      binary: miniBrowser,
      args: ['--automation', `--proxy=${proxy}`, '--ignore-host=127.0.0.1', '--ignore-host=localhost'],
    },
  };
  for (let tries = 0; ; tries++) {
    try {
      return await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
    } catch (error) {
      if (tries >= 50 || !/ECONNREFUSED/.test(String(error))) throw error;
      await sleep(100);
    }
  }
}

export async function launch(engine, options) {
  if (engine === 'chromium' || engine === 'firefox') return launchPuppeteer(engine, options);
  if (engine === 'webkit') return launchWebKit(options);
  throw new Error(`no such engine: ${engine} (chromium, firefox or webkit)`);
}
