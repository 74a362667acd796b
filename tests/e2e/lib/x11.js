'use strict';
// Closes an application window the way a user does with its title bar's close
// button: the window manager's WM_DELETE_WINDOW message, sent to the window
// on the test display. The display has no window manager, so this small X11
// client speaks the protocol itself (no package needed): it finds the
// top-level window by its title and sends it the message.
const fs = require('node:fs');
const net = require('node:net');

const pad = (n) => (4 - (n % 4)) % 4;

// The MIT-MAGIC-COOKIE-1 of this display from the authority file xvfb-run made.
function cookie(display) {
  const file = process.env.XAUTHORITY;
  if (!file || !fs.existsSync(file)) return null;
  const data = fs.readFileSync(file);
  let at = 0;
  const field = () => {
    const length = data.readUInt16BE(at + 0);
    const value = data.subarray(at + 2, at + 2 + length);
    at += 2 + length;
    return value;
  };
  while (at + 2 <= data.length) {
    at += 2; // family
    field(); // address
    const number = field().toString();
    const name = field().toString();
    const secret = field();
    if (name === 'MIT-MAGIC-COOKIE-1' && number === display) return secret;
  }
  return null;
}

// One connection, one request at a time: each waits for its reply (or, for a
// request without one, for the reply of a round trip sent after it).
class Connection {
  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.waiting = null;
    socket.on('data', (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      this.pump();
    });
    socket.on('error', (error) => this.fail(error));
  }

  fail(error) {
    const waiting = this.waiting;
    this.waiting = null;
    if (waiting) waiting.reject(error);
  }

  pump() {
    while (this.waiting) {
      const taken = this.waiting.take(this.buffer);
      if (taken === null) return;
      const [value, length] = taken;
      this.buffer = this.buffer.subarray(length);
      const waiting = this.waiting;
      this.waiting = null;
      if (value instanceof Error) waiting.reject(value);
      else waiting.resolve(value);
    }
  }

  // take(buffer) -> null (need more) or [value, bytes used]
  expect(take) {
    return new Promise((resolve, reject) => {
      this.waiting = { take, resolve, reject };
      this.pump();
    });
  }

  async setup(display) {
    const secret = cookie(display);
    const name = Buffer.from(secret ? 'MIT-MAGIC-COOKIE-1' : '');
    const data = secret || Buffer.alloc(0);
    const head = Buffer.alloc(12);
    head.write('l', 0);
    head.writeUInt16LE(11, 2);
    head.writeUInt16LE(name.length, 6);
    head.writeUInt16LE(data.length, 8);
    this.socket.write(Buffer.concat([head, name, Buffer.alloc(pad(name.length)), data, Buffer.alloc(pad(data.length))]));
    const reply = await this.expect((b) => {
      if (b.length < 8) return null;
      const length = 8 + b.readUInt16LE(6) * 4;
      return b.length < length ? null : [b.subarray(0, length), length];
    });
    if (reply[0] !== 1) throw new Error(`the X server refused the connection: ${reply.subarray(8, 8 + reply[1]).toString()}`);
    const vendor = reply.readUInt16LE(24);
    const formats = reply[29];
    this.root = reply.readUInt32LE(40 + vendor + pad(vendor) + 8 * formats);
  }

  // Sends a request and reads the reply that belongs to it.
  request(bytes) {
    this.socket.write(bytes);
    return this.expect((b) => {
      if (b.length < 32) return null;
      if (b[0] === 0) return [Object.assign(new Error(`X error ${b[1]} for request ${b[10]}`), { code: b[1] }), 32];
      if (b[0] !== 1) return [undefined, 32]; // an event: not ours, skipped
      const length = 32 + b.readUInt32LE(4) * 4;
      return b.length < length ? null : [b.subarray(0, length), length];
    }).then((reply) => (reply === undefined ? this.request(Buffer.alloc(0)) : reply));
  }

  async atom(name) {
    const text = Buffer.from(name);
    const head = Buffer.alloc(8);
    head[0] = 16; // InternAtom
    head.writeUInt16LE(2 + (text.length + pad(text.length)) / 4, 2);
    head.writeUInt16LE(text.length, 4);
    const reply = await this.request(Buffer.concat([head, text, Buffer.alloc(pad(text.length))]));
    return reply.readUInt32LE(8);
  }

  async children(window) {
    const bytes = Buffer.alloc(8);
    bytes[0] = 15; // QueryTree
    bytes.writeUInt16LE(2, 2);
    bytes.writeUInt32LE(window, 4);
    const reply = await this.request(bytes);
    const count = reply.readUInt16LE(16);
    return Array.from({ length: count }, (_, i) => reply.readUInt32LE(32 + 4 * i));
  }

  async property(window, property) {
    const bytes = Buffer.alloc(24);
    bytes[0] = 20; // GetProperty, any type
    bytes.writeUInt16LE(6, 2);
    bytes.writeUInt32LE(window, 4);
    bytes.writeUInt32LE(property, 8);
    bytes.writeUInt32LE(0, 12);
    bytes.writeUInt32LE(0, 16);
    bytes.writeUInt32LE(4096, 20);
    const reply = await this.request(bytes);
    const format = reply[1];
    const count = reply.readUInt32LE(16);
    return reply.subarray(32, 32 + count * (format / 8));
  }

  async sendClientMessage(window, type, values) {
    const bytes = Buffer.alloc(44);
    bytes[0] = 25; // SendEvent, to the window's own client
    bytes.writeUInt16LE(11, 2);
    bytes.writeUInt32LE(window, 4);
    bytes.writeUInt32LE(0, 8);
    bytes[12] = 33; // ClientMessage
    bytes[13] = 32;
    bytes.writeUInt32LE(window, 16);
    bytes.writeUInt32LE(type, 20);
    values.forEach((value, i) => bytes.writeUInt32LE(value, 24 + 4 * i));
    this.socket.write(bytes);
    // A round trip (GetInputFocus) so that the server has taken the event.
    const sync = Buffer.alloc(4);
    sync[0] = 43;
    sync.writeUInt16LE(1, 2);
    await this.request(sync);
  }
}

// The window that has the keyboard focus (0: none).
Connection.prototype.inputFocus = async function inputFocus() {
  const bytes = Buffer.alloc(4);
  bytes[0] = 43; // GetInputFocus
  bytes.writeUInt16LE(1, 2);
  const reply = await this.request(bytes);
  return reply.readUInt32LE(8);
};

// Takes the keyboard focus away from every window.
Connection.prototype.focusNone = async function focusNone() {
  const bytes = Buffer.alloc(12);
  bytes[0] = 42; // SetInputFocus, revert to none
  bytes.writeUInt16LE(3, 2);
  bytes.writeUInt32LE(0, 4);
  bytes.writeUInt32LE(0, 8);
  this.socket.write(bytes);
  await this.inputFocus(); // a round trip, so the server has taken it
};

async function connect() {
  const match = /^:(\d+)/.exec(process.env.DISPLAY || '');
  if (!match) throw new Error('no X display');
  const socket = net.connect(`/tmp/.X11-unix/X${match[1]}`);
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  const connection = new Connection(socket);
  try {
    await connection.setup(match[1]);
  } catch (error) {
    socket.destroy();
    throw error;
  }
  return connection;
}

// The titles of the top-level windows on the display: [{ id, title }].
async function topLevelWindows(connection) {
  const name = await connection.atom('_NET_WM_NAME');
  const windows = [];
  for (const id of await connection.children(connection.root)) {
    let title;
    try {
      title = (await connection.property(id, name)).toString('utf8');
    } catch (error) {
      // A window that was destroyed since the tree was read (BadWindow) is gone.
      if (error.code === 3) continue;
      throw error;
    }
    if (title) windows.push({ id, title });
  }
  return windows;
}

// Asks the window titled `title` to close, as its close button does.
async function closeWindowTitled(title) {
  const connection = await connect();
  try {
    const window = (await topLevelWindows(connection)).find((w) => w.title === title);
    if (!window) throw new Error(`no window titled ${JSON.stringify(title)}`);
    const protocols = await connection.atom('WM_PROTOCOLS');
    const remove = await connection.atom('WM_DELETE_WINDOW');
    await connection.sendClientMessage(window.id, protocols, [remove, 0]);
  } finally {
    connection.socket.destroy();
  }
}

async function windowTitles() {
  const connection = await connect();
  try {
    return (await topLevelWindows(connection)).map((w) => w.title);
  } finally {
    connection.socket.destroy();
  }
}

// Runs `work(connection)` on a connection of its own.
async function withConnection(work) {
  const connection = await connect();
  try {
    return await work(connection);
  } finally {
    connection.socket.destroy();
  }
}

// The title of the window that has the keyboard focus, or null.
function focusedTitle() {
  return withConnection(async (connection) => {
    const focus = await connection.inputFocus();
    return (await topLevelWindows(connection)).find((w) => w.id === focus)?.title ?? null;
  });
}

function focusNone() {
  return withConnection((connection) => connection.focusNone());
}

// The first image of the window's _NET_WM_ICON: { width, height, pixels }
// (ARGB words), or null when the window has no icon.
function windowIcon(title) {
  return withConnection(async (connection) => {
    const window = (await topLevelWindows(connection)).find((w) => w.title === title);
    if (!window) throw new Error(`no window titled ${JSON.stringify(title)}`);
    const data = await connection.property(window.id, await connection.atom('_NET_WM_ICON'));
    if (data.length < 8) return null;
    const width = data.readUInt32LE(0);
    const height = data.readUInt32LE(4);
    const words = Math.min(width * height, (data.length - 8) / 4);
    return { width, height, pixels: Array.from({ length: words }, (_, i) => data.readUInt32LE(8 + 4 * i)) };
  });
}

module.exports = { closeWindowTitled, windowTitles, focusedTitle, focusNone, windowIcon };
