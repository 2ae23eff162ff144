// The program started without the automation switch, with WebKit's remote-inspector
// variables set, opens no listening port but the presence port: neither the program nor any
// process it starts (WebKit's among them). run.sh runs it against the test build (which
// carries automation, unused here); run-release-check.sh against a release build, which
// must also refuse the switch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { World, waitFor } from './world.mjs';

const RELEASE = process.env.GALVORUE_RELEASE_EXECUTABLE;
const EXECUTABLE = RELEASE ?? process.env.GALVORUE_EXECUTABLE;
const PRESENCE_PORT = 39417;

// A loopback port nobody listens on now, for the inspector to be asked to take.
function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function children(pid) {
  return readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
    } catch {
      return false;
    }
  }).map(Number);
}

function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...children(all[i]));
  return all;
}

// The TCP ports in LISTEN state whose sockets these processes hold.
function listeningPorts(pids) {
  const inodes = new Set();
  for (const pid of pids) {
    const dir = `/proc/${pid}/fd`;
    if (!existsSync(dir)) continue;
    for (const fd of readdirSync(dir)) {
      try {
        const target = readlinkSync(`${dir}/${fd}`);
        const match = /^socket:\[(\d+)\]$/.exec(target);
        if (match) inodes.add(match[1]);
      } catch {
        // closed meanwhile
      }
    }
  }
  const ports = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of readFileSync(table, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 10 || fields[3] !== '0A' || !inodes.has(fields[9])) continue;
      ports.add(parseInt(fields[1].split(':')[1], 16));
    }
  }
  return [...ports].sort((a, b) => a - b);
}

test('with the inspector variables set, only the presence port listens', { timeout: 120_000 }, async () => {
  assert.ok(EXECUTABLE && existsSync(EXECUTABLE), `no executable to start: ${EXECUTABLE}`);
  if (RELEASE) {
    const refused = spawnSync(EXECUTABLE, ['--automation'], { encoding: 'utf8', timeout: 20_000 });
    assert.match(refused.stderr, /this build does not include automation/, 'a build without the automation switch');
  }
  const world = new World();
  await world.start();
  let program;
  try {
    const [httpPort, socketPort] = [await freePort(), await freePort()];
    program = spawn(EXECUTABLE, [], {
      env: world.env({
        WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${httpPort}`,
        WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${socketPort}`,
      }),
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    const tree = () => processTree(program.pid);
    // Ready once the presence port is ours and WebKit's page process runs.
    await waitFor('the presence port and the page process', () => {
      const pids = tree();
      const webkit = pids.some((pid) => {
        try {
          return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess');
        } catch {
          return false;
        }
      });
      return webkit && listeningPorts(pids).includes(PRESENCE_PORT);
    }, { timeout: 60_000 });
    const ports = listeningPorts(tree());
    console.log(`listening ports of the program and its processes: ${JSON.stringify(ports)}`);
    assert.deepEqual(ports, [PRESENCE_PORT]);
  } finally {
    if (program && program.exitCode === null) {
      program.kill('SIGTERM');
      await waitFor('the program to end', () => program.exitCode !== null || program.signalCode !== null, { timeout: 15_000 }).catch(() => program.kill('SIGKILL'));
    }
    await world.stop();
  }
});
