'use strict';
// A programmable HTTPS server for the tests: answers from routes that say how
// to misbehave (late headers, trickling or endless bodies, a cut connection),
// from mounted handlers, and records every request it gets.

const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');

const repo = path.resolve(__dirname, '..', '..');

function defaultPkiDir() {
  if (process.env.QV_TEST_PKI_DIR) return process.env.QV_TEST_PKI_DIR;
  return path.join(process.env.QV_TEST_BUILD_DIR || path.join(repo, 'build', 'test'), 'test-pki');
}

// A PEM given as a Buffer is taken as it is; a string is a file name.
function pem(value, fallbackName) {
  if (Buffer.isBuffer(value)) return value;
  return fs.readFileSync(value || path.join(defaultPkiDir(), fallbackName));
}

const FILLER = 'x'.charCodeAt(0);
const ENDLESS_CHUNK = Buffer.alloc(16 * 1024, FILLER);

// The bytes a route's body stands for, or null for an endless body.
function bodyBytes(body) {
  if (body === undefined || body === null) return Buffer.alloc(0);
  if (typeof body === 'string') return Buffer.from(body, 'utf8');
  if (body.endless) return null;
  if (typeof body.text === 'string') return Buffer.from(body.text, 'utf8');
  if (typeof body.base64 === 'string') return Buffer.from(body.base64, 'base64');
  if (typeof body.file === 'string') return fs.readFileSync(body.file);
  if (Number.isInteger(body.size) && body.size >= 0) {
    const fill = typeof body.fill === 'string' && body.fill.length > 0 ? body.fill : 'x';
    return Buffer.alloc(body.size, fill);
  }
  throw new Error(`unknown body: ${JSON.stringify(body)}`);
}

// Checks a spec when it is set, so a test's typo fails where it was made.
function checkSpec(spec) {
  if (typeof spec === 'function') return spec;
  if (spec === null || typeof spec !== 'object') throw new Error('a route spec is an object or a function');
  const known = ['status', 'headers', 'body', 'delayMs', 'chunkSize', 'intervalMs', 'destroyAfter', 'contentLength'];
  for (const key of Object.keys(spec)) {
    if (!known.includes(key)) throw new Error(`unknown route spec member: ${key}`);
  }
  bodyBytes(spec.body);
  return spec;
}

function startServer({ port = 0, host = '127.0.0.1', cert, key, mounts = [] } = {}) {
  const routes = new Map();
  const requests = [];
  const sockets = new Set();
  const timers = new Set();
  let closing = false;

  function later(ms, fn) {
    const timer = setTimeout(() => {
      timers.delete(timer);
      fn();
    }, ms);
    timers.add(timer);
  }

  function answer(spec, res) {
    const bytes = bodyBytes(spec.body);
    const destroyAfter = Number.isInteger(spec.destroyAfter) ? spec.destroyAfter : null;
    const chunkSize = Number.isInteger(spec.chunkSize) && spec.chunkSize > 0 ? spec.chunkSize : null;
    const interval = Number.isInteger(spec.intervalMs) ? spec.intervalMs : 0;

    const headers = { ...(spec.headers || {}) };
    // The full length is announced even when the connection is cut early, so
    // the client can tell the body was short; an endless body goes chunked.
    const announce = spec.contentLength !== undefined ? spec.contentLength : bytes !== null;
    if (announce && bytes !== null && !Object.keys(headers).some((h) => h.toLowerCase() === 'content-length')) {
      headers['content-length'] = String(bytes.length);
    }
    res.writeHead(spec.status || 200, headers);

    let sent = 0;
    const total = bytes === null ? Infinity : bytes.length;
    const cut = destroyAfter !== null ? destroyAfter : Infinity;
    // The cut comes once the bytes before it have been handed to the socket.
    const cutNow = () => res.socket?.destroy();

    const step = () => {
      if (res.destroyed || closing) return;
      if (sent >= total) {
        res.end();
        return;
      }
      const size = Math.min(total - sent, cut - sent, chunkSize || ENDLESS_CHUNK.length);
      const chunk = bytes === null ? ENDLESS_CHUNK.subarray(0, size) : bytes.subarray(sent, sent + size);
      sent += size;
      if (sent >= cut) {
        res.write(chunk, cutNow);
        return;
      }
      const flowing = res.write(chunk);
      if (chunkSize && interval > 0) later(interval, step);
      else if (flowing) setImmediate(step);
      else res.once('drain', step);
    };
    if (cut === 0) {
      res.flushHeaders();
      res.socket?.write('', cutNow);
      return;
    }
    step();
  }

  async function handle(req, res, body) {
    for (const mount of mounts) {
      if (await mount(req, res, body)) return;
    }
    const pathname = req.url.split('?')[0];
    const spec = routes.get(req.url) || routes.get(pathname);
    if (!spec) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('no route\n');
      return;
    }
    if (typeof spec === 'function') {
      await spec(req, res, body);
      return;
    }
    const delay = Number.isInteger(spec.delayMs) ? spec.delayMs : 0;
    if (delay > 0) later(delay, () => answer(spec, res));
    else answer(spec, res);
  }

  const server = https.createServer({ cert: pem(cert, 'localhost.pem'), key: pem(key, 'localhost.key') }, (req, res) => {
    const parts = [];
    req.on('data', (part) => parts.push(part));
    req.on('end', () => {
      const body = Buffer.concat(parts);
      requests.push({ method: req.method, path: req.url, headers: req.headers, body: body.toString('utf8') });
      handle(req, res, body).catch((error) => {
        process.stderr.write(`test server: ${req.method} ${req.url}: ${error.stack || error}\n`);
        if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain' });
        res.end('handler failed\n');
      });
    });
  });
  let connections = 0;
  server.on('connection', (socket) => {
    connections++;
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  // A client that gives up during the handshake (an untrusted certificate) is no fault of ours.
  server.on('tlsClientError', () => {});

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve({
        port: server.address().port,
        requests,
        // TCP connections accepted so far, with or without a request on them.
        get connections() { return connections; },
        route(routePath, spec) {
          routes.set(routePath, checkSpec(spec));
        },
        clearRoutes() {
          routes.clear();
        },
        close() {
          closing = true;
          for (const timer of timers) clearTimeout(timer);
          timers.clear();
          return new Promise((done) => {
            server.close(() => done());
            for (const socket of sockets) socket.destroy();
          });
        },
      });
    });
  });
}

module.exports = { startServer };
