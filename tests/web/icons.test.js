'use strict';
// The application's icon files: the sizes and the pixel format that the pages,
// the window icon and the desktop's icon theme expect, and committed files that
// still match the drawing they are made from.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const ROOT = path.resolve(__dirname, '../..');
const ICON_FILES = [
  ['web/assets/icons/icon-16.png', 16],
  ['web/assets/icons/icon-32.png', 32],
  ['web/assets/icons/icon-48.png', 48],
  ['web/assets/icons/icon-128.png', 128],
  ['web/assets/icons/icon-1024.png', 1024],
  ...[16, 32, 48, 128, 256, 512].map((size) => [`packaging/icons/hicolor/${size}x${size}/apps/org.quorvel.tarnwick.png`, size]),
];

// -> { width, height, bitDepth, colourType, pixels (the filtered rows, inflated) }
function readPng(file) {
  const bytes = fs.readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], `${file}: not a PNG`);
  const data = [];
  let header;
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('ascii', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') header = body;
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  return {
    width: header.readUInt32BE(0), height: header.readUInt32BE(4), bitDepth: header[8], colourType: header[9],
    pixels: zlib.inflateSync(Buffer.concat(data)),
  };
}

test('every icon is an 8-bit RGBA PNG of its size', () => {
  for (const [file, size] of ICON_FILES) {
    const png = readPng(path.join(ROOT, file));
    assert.deepEqual([png.width, png.height, png.bitDepth, png.colourType], [size, size, 8, 6], file);
    // One filter byte and four bytes a pixel per row: the window icon's raw
    // image is exactly 1024 × 1024 × 4 bytes once the filter bytes are gone.
    assert.equal(png.pixels.length, size * (size * 4 + 1), file);
  }
});

test('the committed icons are the ones the drawing makes', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'icons-'));
  try {
    execFileSync(process.execPath, [path.join(ROOT, 'packaging/make-icons.js'), out], { stdio: 'ignore' });
    const svg = 'packaging/icons/hicolor/scalable/apps/org.quorvel.tarnwick.svg';
    assert.equal(fs.readFileSync(path.join(out, svg), 'utf8'), fs.readFileSync(path.join(ROOT, svg), 'utf8'), svg);
    for (const [file] of ICON_FILES) {
      assert.ok(readPng(path.join(out, file)).pixels.equals(readPng(path.join(ROOT, file)).pixels),
        `${file} differs from the drawing: run node packaging/make-icons.js`);
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
