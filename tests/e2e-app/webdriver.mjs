// A small W3C WebDriver client over fetch: just the calls the scenarios make.
import { writeFile } from 'node:fs/promises';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {}

const idOf = (element) => (typeof element === 'string' ? element : element[ELEMENT]);

async function call(base, method, path, body, timeout = 60_000) {
  let response;
  try {
    response = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeout),
    });
  } catch (error) {
    if (error.name !== 'TimeoutError') throw error;
    throw new WebDriverError(`${method} ${path}: no answer within ${timeout / 1000} s`);
  }
  const reply = await response.json();
  if (!response.ok) {
    const { error, message } = reply.value ?? {};
    throw new WebDriverError(`${method} ${path}: ${error}: ${message}`);
  }
  return reply.value;
}

// XPath literal for any text (quotes of both kinds included).
function xpathLiteral(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

export class Session {
  static async create(driverUrl, capabilities) {
    // The session exists once the program's window is up: a sanitised build starting WebKit on
    // a busy machine can take minutes, a quiet one about twenty seconds.
    const value = await call(driverUrl, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } }, 240_000);
    return new Session(driverUrl, value.sessionId);
  }

  constructor(driverUrl, id) {
    this.base = `${driverUrl}/session/${id}`;
    this.driverUrl = driverUrl;
    this.id = id;
  }

  request(method, path, body) {
    return call(this.base, method, path, body);
  }

  async end() {
    await call(this.driverUrl, 'DELETE', `/session/${this.id}`).catch(() => {});
  }

  execute(script, ...args) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  // The script's last argument is the callback that ends it.
  executeAsync(script, ...args) {
    return this.request('POST', '/execute/async', { script, args });
  }

  async findAll(css) {
    const found = await this.request('POST', '/elements', { using: 'css selector', value: css });
    return found.map((e) => e[ELEMENT]);
  }

  async findAllByText(text, tag = '*') {
    const value = `//${tag}[normalize-space(.)=${xpathLiteral(text)}]`;
    const found = await this.request('POST', '/elements', { using: 'xpath', value });
    return found.map((e) => e[ELEMENT]);
  }

  // Element arguments are references as the driver returns them, or bare ids.
  async click(element) {
    await this.request('POST', `/element/${idOf(element)}/click`, {});
  }

  // Brings an element into view within every scrolled box around it.
  scrollIntoView(element) {
    return this.execute('arguments[0].scrollIntoView({ block: "center" })', { [ELEMENT]: idOf(element) });
  }

  text(element) {
    return this.request('GET', `/element/${idOf(element)}/text`);
  }

  enabled(element) {
    return this.request('GET', `/element/${idOf(element)}/enabled`);
  }

  async type(element, text) {
    await this.request('POST', `/element/${idOf(element)}/value`, { text });
  }

  windowRect() {
    return this.request('GET', '/window/rect');
  }

  async screenshot(file) {
    const png = await this.request('GET', '/screenshot');
    await writeFile(file, Buffer.from(png, 'base64'));
  }
}
