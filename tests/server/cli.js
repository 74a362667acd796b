#!/usr/bin/env node
'use strict';
// The test server for tests that are not written in node: programmed by JSON
// lines on stdin, one answer line each on stdout; it stops when stdin closes.
// See README.md for the protocol.

const fs = require('node:fs');
const readline = require('node:readline');
const { startServer } = require('./index.js');

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`${name} needs a value`);
    if (name === '--port') options.port = Number(value);
    else if (name === '--host') options.host = value;
    else if (name === '--cert') options.cert = value;
    else if (name === '--key') options.key = value;
    else if (name === '--routes') options.routes = value;
    else throw new Error(`unknown option ${name}`);
  }
  if (options.port !== undefined && !(Number.isInteger(options.port) && options.port >= 0)) {
    throw new Error('--port needs a port number');
  }
  return options;
}

function run(server, command) {
  if (typeof command.route === 'string') {
    server.route(command.route, command.spec);
    return 'ok';
  }
  if (command.clearRoutes === true) {
    server.clearRoutes();
    return 'ok';
  }
  if (command.clearRequests === true) {
    server.requests.length = 0;
    return 'ok';
  }
  if (command.requests === true) return JSON.stringify(server.requests);
  throw new Error('unknown command');
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const server = await startServer(options);
  if (options.routes) {
    const routes = JSON.parse(fs.readFileSync(options.routes, 'utf8'));
    for (const [routePath, spec] of Object.entries(routes)) server.route(routePath, spec);
  }
  process.stdout.write(`listening ${server.port}\n`);

  const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
  lines.on('line', (line) => {
    if (line.trim() === '') return;
    let reply;
    try {
      reply = run(server, JSON.parse(line));
    } catch (error) {
      reply = `error ${String(error.message).replace(/\s+/g, ' ')}`;
    }
    process.stdout.write(`${reply}\n`);
  });
  lines.on('close', async () => {
    await server.close();
    process.exit(0);
  });
}

main().catch((error) => {
  process.stderr.write(`test server: ${error.message}\n`);
  process.exit(1);
});
