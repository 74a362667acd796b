'use strict';
// Serves the web folder over plain http on loopback, with the scripted host
// (fake-host.js) put in front of the bridge that the test build assembled, so
// that a plain browser under WebDriver can show and drive the pages.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '../../..');
const WEB = path.join(ROOT, 'web');
const BUILT = path.join(ROOT, 'build/test/web/out');
const BUILT_BRIDGE = path.join(BUILT, 'bridge.js');
const HERE = __dirname;

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.png': 'image/png' };

function readIf(file) {
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
}

function bridgeText() {
  const built = readIf(BUILT_BRIDGE);
  if (!built) throw new Error(`${BUILT_BRIDGE} is missing: make the test build first`);
  return `${readIf(path.join(HERE, 'fake-host.js'))}\n${built}`;
}

function body(urlPath) {
  if (urlPath === '/bridge.js') return bridgeText();
  // The pages as the build filled in their links.
  if (urlPath === '/pages/popup.html' || urlPath === '/pages/members.html') return readIf(path.join(BUILT, urlPath));
  // The built-in route list, which the scripted host answers unless told otherwise.
  if (urlPath === '/fake/routes.json') return readIf(path.join(WEB, 'data/routes.json'));
  const file = path.join(WEB, path.normalize(urlPath));
  if (!file.startsWith(`${WEB}${path.sep}`) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return null;
  return fs.readFileSync(file);
}

// -> { origin, close() }
function startPreviewServer() {
  const server = http.createServer((request, response) => {
    const urlPath = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const content = body(urlPath);
    if (content === null) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(urlPath)] || 'application/octet-stream',
      'Cache-Control': 'no-store' });
    response.end(content);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      origin: `http://127.0.0.1:${server.address().port}`,
      close: () => new Promise((done) => server.close(done)),
    }));
  });
}

module.exports = { startPreviewServer };
