'use strict';
// A minimal HTTPS server with the mount API of the shared test server
// (startServer({ port, cert, key, mounts }), a mount being
// async (req, res, body) => handled): the flow tests run on it until that
// server is in place.
const https = require('node:https');
const fs = require('node:fs');

async function startServer({ port = 443, cert, key, mounts = [] }) {
  const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      try {
        for (const mount of mounts) {
          if (await mount(req, res, body)) return;
        }
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('not found');
      } catch (error) {
        res.writeHead(500, { 'content-type': 'text/plain' });
        res.end(String(error && error.stack || error));
      }
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    port: server.address().port,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => resolve()); }),
  };
}

module.exports = { startServer };
