#!/usr/bin/env node
'use strict';
// Draws the application's icon, a mountain mark on a teal tile, and writes it
// as SVG and as PNG at every size the pages, the windows and the desktop need.
// The drawing lives here once, so the SVG and the PNGs cannot drift apart.
// Plain node only (zlib for the PNG data); run it again after changing a shape:
//   node packaging/make-icons.js [output root, by default the repository]
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const ROOT = path.resolve(process.argv[2] || path.join(__dirname, '..'));
const APP_ID = 'org.quorvel.tarnwick';
const CANVAS = 1024;

// Painted in order; later shapes cover earlier ones. Coordinates on a 1024 grid.
const SHAPES = [
  { kind: 'roundRect', x: 64, y: 64, width: 896, height: 896, radius: 200, fill: '#145d60' },
  { kind: 'polygon', points: [[500, 812], [690, 500], [880, 812]], fill: '#7fb8ad' },
  { kind: 'polygon', points: [[144, 812], [452, 318], [760, 812]], fill: '#cfe4df' },
  // The snow cap follows the main peak's flanks down to a jagged snow line.
  { kind: 'polygon', points: [[452, 318], [545, 467], [498, 438], [452, 484], [406, 438], [359, 467]], fill: '#ffffff' },
  // A summit flag: the party's goal.
  { kind: 'roundRect', x: 440, y: 176, width: 24, height: 150, radius: 8, fill: '#ffffff' },
  { kind: 'polygon', points: [[464, 180], [604, 226], [464, 272]], fill: '#f2a93b' },
];

function hexColour(hex) {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

function insidePolygon(points, x, y) {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [xi, yi] = points[i];
    const [xj, yj] = points[j];
    if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

function insideRoundRect(s, x, y) {
  if (x < s.x || x > s.x + s.width || y < s.y || y > s.y + s.height) return false;
  const cx = Math.min(Math.max(x, s.x + s.radius), s.x + s.width - s.radius);
  const cy = Math.min(Math.max(y, s.y + s.radius), s.y + s.height - s.radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= s.radius ** 2;
}

function inside(shape, x, y) {
  switch (shape.kind) {
    case 'roundRect': return insideRoundRect(shape, x, y);
    case 'circle': return (x - shape.cx) ** 2 + (y - shape.cy) ** 2 <= shape.r ** 2;
    case 'polygon': return insidePolygon(shape.points, x, y);
    default: throw new Error(`unknown shape ${shape.kind}`);
  }
}

// Each pixel is the average of a grid of samples: every sample takes the colour
// of the topmost shape under it, or stays transparent.
function rasterise(size) {
  const samples = Math.max(4, Math.ceil(64 / size));
  const colours = SHAPES.map((shape) => hexColour(shape.fill));
  const scale = CANVAS / size;
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0; let g = 0; let b = 0; let covered = 0;
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const x = (px + (sx + 0.5) / samples) * scale;
          const y = (py + (sy + 0.5) / samples) * scale;
          for (let i = SHAPES.length - 1; i >= 0; i--) {
            if (inside(SHAPES[i], x, y)) {
              r += colours[i][0]; g += colours[i][1]; b += colours[i][2]; covered++;
              break;
            }
          }
        }
      }
      const o = (py * size + px) * 4;
      if (covered) {
        rgba[o] = Math.round(r / covered);
        rgba[o + 1] = Math.round(g / covered);
        rgba[o + 2] = Math.round(b / covered);
      }
      rgba[o + 3] = Math.round((covered * 255) / (samples * samples));
    }
  }
  return rgba;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// 8-bit RGBA, no interlace, filter type 0 on every row.
function encodePng(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;
  header[9] = 6;
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function svgOf() {
  const body = SHAPES.map((s) => {
    switch (s.kind) {
      case 'roundRect':
        return `  <rect x="${s.x}" y="${s.y}" width="${s.width}" height="${s.height}" rx="${s.radius}" fill="${s.fill}"/>`;
      case 'circle':
        return `  <circle cx="${s.cx}" cy="${s.cy}" r="${s.r}" fill="${s.fill}"/>`;
      default:
        return `  <polygon points="${s.points.map((p) => p.join(',')).join(' ')}" fill="${s.fill}"/>`;
    }
  });
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${CANVAS}" height="${CANVAS}" viewBox="0 0 ${CANVAS} ${CANVAS}">\n`
    + `${body.join('\n')}\n</svg>\n`;
}

function write(relative, bytes) {
  const file = path.join(ROOT, relative);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  console.log(`wrote ${relative}`);
}

const cache = new Map();
const png = (size) => {
  if (!cache.has(size)) cache.set(size, encodePng(size, rasterise(size)));
  return cache.get(size);
};

// The page assets and the shell's default window icon.
for (const size of [16, 32, 48, 128, 1024]) write(`web/assets/icons/icon-${size}.png`, png(size));
// The desktop's icon theme.
for (const size of [16, 32, 48, 128, 256, 512]) {
  write(`packaging/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`, png(size));
}
write(`packaging/icons/hicolor/scalable/apps/${APP_ID}.svg`, svgOf());
