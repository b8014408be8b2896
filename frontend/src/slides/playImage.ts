// Slide pictures in the form Google Play takes: a JPEG or a 24-bit PNG without alpha, at most
// 8,000,000 bytes. A canvas always writes its PNGs with an alpha channel, so the PNG is
// written here from the pixels; a slide too detailed for a PNG of that size goes as JPEG.

/** Google Play's largest screenshot, read as decimal megabytes (the stricter reading). */
export const PLAY_MAX_IMAGE_BYTES = 8_000_000;
/** The JPEG quality used when a PNG would be too large. */
export const PLAY_JPEG_QUALITY = 0.92;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array, start: number, end: number): number {
  let c = 0xffffffff;
  for (let i = start; i < end; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out, 4, 8 + data.length));
  return out;
}

async function deflate(data: Uint8Array): Promise<Uint8Array> {
  const stream = new CompressionStream("deflate");
  const writer = stream.writable.getWriter();
  // Not awaited: the writes finish as the reading below drains the stream.
  void writer.write(data as Uint8Array<ArrayBuffer>);
  void writer.close();
  const parts: Uint8Array[] = [];
  const reader = stream.readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
  }
  return concat(parts);
}

function concat(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** RGBA pixels (alpha ignored) as the bytes of an 8-bit RGB PNG. Each row is stored with the
 *  "Sub" filter, which turns the flat and gradient areas of slides into runs of zeros. */
export async function encodeRgbPng(rgba: Uint8ClampedArray, width: number, height: number): Promise<Uint8Array> {
  const stride = width * 3 + 1;
  const raw = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    let o = y * stride;
    raw[o++] = 1;
    let i = y * width * 4;
    let pr = 0;
    let pg = 0;
    let pb = 0;
    for (let x = 0; x < width; x++, i += 4) {
      const r = rgba[i];
      const g = rgba[i + 1];
      const b = rgba[i + 2];
      raw[o++] = (r - pr) & 0xff;
      raw[o++] = (g - pg) & 0xff;
      raw[o++] = (b - pb) & 0xff;
      pr = r;
      pg = g;
      pb = b;
    }
  }
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8; // bits per sample
  header[9] = 2; // RGB, no alpha
  return concat([
    new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", await deflate(raw)),
    chunk("IEND", new Uint8Array(0)),
  ]);
}

function base64(bytes: Uint8Array): string {
  let text = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) text += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(text);
}

/** The bytes a data URL carries (its base64 part). */
export function dataUrlByteLength(url: string): number {
  const data = url.slice(url.indexOf(",") + 1);
  const padding = data.endsWith("==") ? 2 : data.endsWith("=") ? 1 : 0;
  return (data.length / 4) * 3 - padding;
}

/** What is drawn on `canvas`, laid over white where it is not opaque, as a data URL Google
 *  Play takes: an RGB PNG when it fits the size limit, else a JPEG. Changes the canvas. */
export async function playImageDataUrl(canvas: HTMLCanvasElement): Promise<string> {
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("No 2D canvas context");
  ctx.save();
  ctx.globalCompositeOperation = "destination-over";
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.restore();
  const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height);
  const png = await encodeRgbPng(pixels.data, canvas.width, canvas.height);
  if (png.length <= PLAY_MAX_IMAGE_BYTES) return `data:image/png;base64,${base64(png)}`;
  const jpeg = canvas.toDataURL("image/jpeg", PLAY_JPEG_QUALITY);
  if (dataUrlByteLength(jpeg) > PLAY_MAX_IMAGE_BYTES) throw new Error("The slide's picture is too large for Google Play");
  return jpeg;
}
