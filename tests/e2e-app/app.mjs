// The real executable, started by WebKitWebDriver with `--automation` and driven through
// its own window. A small wrapper between them keeps the program's output and its exit
// code, which the driver does not report.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { writeFileSync, readFileSync, existsSync, chmodSync, rmSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session } from './webdriver.mjs';
import { waitFor } from './world.mjs';

export const EXECUTABLE = process.env.GALVORUE_EXECUTABLE;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function writeWrapper(dir) {
  const wrapper = join(dir, 'galvorue-under-test');
  writeFileSync(
    wrapper,
    `#!/bin/bash
"$GALVORUE_E2E_EXECUTABLE" "$@" >>"$GALVORUE_E2E_OUTPUT" 2>&1 &
pid=$!
echo $pid > "$GALVORUE_E2E_PID"
trap 'kill -TERM $pid' TERM INT
wait $pid; code=$?
while kill -0 $pid 2>/dev/null; do wait $pid; code=$?; done
echo $code > "$GALVORUE_E2E_EXIT"
`,
  );
  chmodSync(wrapper, 0o755);
  return wrapper;
}

export class App {
  // Starts the program in the world, signed in or not as its files say; `dark` makes the
  // desktop prefer a dark colour scheme; `env` adds variables to its environment.
  static async launch(world, { name, dark = false, env: extra = {} } = {}) {
    if (!EXECUTABLE) throw new Error('GALVORUE_EXECUTABLE names no executable');
    const dir = world.dir('runs', name);
    const app = new App(world, dir);
    const port = await freePort();
    const env = world.env({
      GALVORUE_E2E_EXECUTABLE: EXECUTABLE,
      GALVORUE_E2E_OUTPUT: app.outputFile,
      GALVORUE_E2E_EXIT: app.exitFile,
      GALVORUE_E2E_PID: app.pidFile,
      ...(dark ? { GTK_THEME: 'Adwaita:dark' } : {}),
      ...extra,
    });
    app.driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] });
    const driverUrl = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', async () => (await fetch(`${driverUrl}/status`)).ok);
    try {
      app.session = await Session.create(driverUrl, {
        'webkitgtk:browserOptions': { binary: writeWrapper(dir), args: ['--automation'] },
      });
    } catch (error) {
      // A program left starting would hold the single-instance lock against every later launch.
      await app.close();
      throw error;
    }
    return app;
  }

  constructor(world, dir) {
    this.world = world;
    this.dir = dir;
    this.outputFile = join(dir, 'output.txt');
    this.exitFile = join(dir, 'exit-code');
    this.pidFile = join(dir, 'pid');
    rmSync(this.exitFile, { force: true });
    rmSync(this.pidFile, { force: true });
  }

  output() {
    return existsSync(this.outputFile) ? readFileSync(this.outputFile, 'utf8') : '';
  }

  exitCode() {
    return existsSync(this.exitFile) ? Number(readFileSync(this.exitFile, 'utf8').trim()) : null;
  }

  // Generous: a sanitised build on a busy machine takes its time to close its window, join its
  // threads and finish its files. A program that has not ended says what it printed last.
  async waitForExit(timeout = 60_000) {
    try {
      const ended = await waitFor('the program to end', () => this.exitCode() !== null && { code: this.exitCode() }, { timeout });
      return ended.code;
    } catch (error) {
      const last = this.output().trimEnd().split('\n').slice(-15).join('\n');
      throw new Error(`${error.message}; its last output:\n${last}`);
    }
  }

  running() {
    if (!existsSync(this.pidFile)) return false;
    try {
      process.kill(Number(readFileSync(this.pidFile, 'utf8')), 0);
      return true;
    } catch {
      return false;
    }
  }

  // Ends the driver session, the program if it still runs (as the desktop ends it at log
  // out: SIGTERM, then SIGKILL), and the driver. One copy runs per user, so the next
  // launch needs this one gone.
  async close() {
    await this.session?.end();
    if (this.running()) {
      const pid = Number(readFileSync(this.pidFile, 'utf8'));
      process.kill(pid, 'SIGTERM');
      await waitFor('the program to end', () => !this.running(), { timeout: 15_000 }).catch(() => {
        if (this.running()) process.kill(pid, 'SIGKILL');
      });
    }
    if (this.driver && this.driver.exitCode === null) {
      this.driver.kill('SIGTERM');
      await Promise.race([new Promise((done) => this.driver.once('exit', done)), sleep(3000)]);
      if (this.driver.exitCode === null) this.driver.kill('SIGKILL');
    }
  }

  // --- the page, as a user sees it

  // The first shown element that matches; waits for it. A WebDriver element reference.
  element(css, what = css) {
    return waitFor(what, () =>
      this.session.execute(
        'return [...document.querySelectorAll(arguments[0])].find(e => e.getClientRects().length > 0) ?? null',
        css,
      ),
    );
  }

  // A shown button, option or label whose text, or accessible name for an icon button,
  // is exactly `text`.
  control(text) {
    return waitFor(`a control reading "${text}"`, () =>
      this.session.execute(
        `const named = (e) => [e.textContent.replace(/\\s+/g, ' ').trim(), e.getAttribute('aria-label')];
         return [...document.querySelectorAll('button, a, [role=option], label')]
           .find(e => e.getClientRects().length > 0 && named(e).includes(arguments[0])) ?? null`,
        text,
      ),
    );
  }

  async click(text) {
    await this.clickWhenFree(`"${text}"`, await this.control(text));
  }

  async clickElement(css) {
    await this.clickWhenFree(css, await this.element(css));
  }

  // Clicks once the control is enabled and nothing (a toast) lies over it, as a user waits.
  async clickWhenFree(what, control) {
    await waitFor(`${what} to be enabled`, () => this.session.enabled(control));
    await this.waitForSwitchedWindow();
    await waitFor(`${what} to take the click`, async () => {
      try {
        // A row deep in a scrolled list is brought into its list's view first, as a user
        // scrolls to it.
        await this.session.scrollIntoView(control);
        await this.session.click(control);
        return true;
      } catch (error) {
        if (/click intercepted|not interactable/.test(error.message)) return false;
        throw error;
      }
    });
  }

  // Evaluates an expression in the page until it is truthy.
  until(what, expression, options) {
    return waitFor(what, () => this.session.execute(`return (${expression})`), options);
  }

  bodyText() {
    return this.session.execute('return document.body.innerText');
  }

  waitForText(text, options) {
    return this.until(`"${text}" on the page`, `document.body.innerText.includes(${JSON.stringify(text)})`, options);
  }

  // A page laid out for another screen shows only once the window has its size; until
  // then the window holds its last frame, and the driver, which places a click within the
  // window, would click short of a control that lies past its edge, as a user clicks only
  // on what the window shows.
  async waitForSwitchedWindow() {
    await waitFor('the window to show the page at its size', async () => {
      const [rect, viewport] = await Promise.all([
        this.session.windowRect(),
        this.session.execute('return [innerWidth, innerHeight]'),
      ]);
      return rect.width === viewport[0] && rect.height === viewport[1];
    });
  }

  async waitForWindowSize(width, height) {
    return waitFor(`a ${width}x${height} window`, async () => {
      const rect = await this.session.windowRect();
      return rect.width === width && rect.height === height && rect;
    });
  }

  // Saves what the window shows, named for the screen and the colour scheme.
  async screenshot(screen, scheme = 'light') {
    const folder = join(SCREENSHOTS, scheme);
    mkdirSync(folder, { recursive: true });
    await sleep(400); // let transitions settle
    await this.session.screenshot(join(folder, `${screen}.png`));
  }
}

export const SCREENSHOTS = process.env.GALVORUE_E2E_SCREENSHOTS ?? join(process.cwd(), 'e2e-app-screenshots');
