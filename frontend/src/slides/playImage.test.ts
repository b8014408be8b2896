import { inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { dataUrlByteLength, encodeRgbPng } from "./playImage";

describe("Google Play pictures", () => {
  it("writes an 8-bit RGB PNG without alpha whose pixels are the drawn ones", async () => {
    // 3 x 2 pixels; the alpha of the input is dropped.
    const rgba = new Uint8ClampedArray([
      255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
      10, 20, 30, 255, 10, 20, 30, 255, 200, 100, 50, 255,
    ]);
    const png = await encodeRgbPng(rgba, 3, 2);
    const view = new DataView(png.buffer, png.byteOffset);
    expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    expect(new TextDecoder().decode(png.subarray(12, 16))).toBe("IHDR");
    expect([view.getUint32(16), view.getUint32(20), png[24], png[25]]).toEqual([3, 2, 8, 2]);
    // The IDAT data inflates to Sub-filtered rows that add back up to the pixels.
    const idatLength = view.getUint32(33);
    expect(new TextDecoder().decode(png.subarray(37, 41))).toBe("IDAT");
    const raw = inflateSync(png.subarray(41, 41 + idatLength));
    const pixels: number[] = [];
    for (let y = 0; y < 2; y++) {
      const row = raw.subarray(y * 10, y * 10 + 10);
      expect(row[0]).toBe(1);
      const prev = [0, 0, 0];
      for (let x = 0; x < 3; x++)
        for (let c = 0; c < 3; c++) {
          prev[c] = (prev[c] + row[1 + x * 3 + c]) & 0xff;
          pixels.push(prev[c]);
        }
    }
    expect(pixels).toEqual([255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 10, 20, 30, 200, 100, 50]);
    expect(new TextDecoder().decode(png.subarray(png.length - 8, png.length - 4))).toBe("IEND");
  });

  it("measures the bytes a data URL carries", () => {
    expect(dataUrlByteLength("data:image/png;base64,AAAA")).toBe(3);
    expect(dataUrlByteLength("data:image/png;base64,AAA=")).toBe(2);
    expect(dataUrlByteLength("data:image/png;base64,AA==")).toBe(1);
  });
});
