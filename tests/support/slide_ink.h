// Reading back what a slide drawing put on the canvas, in whichever browser drew it: a
// script that finds the ink (pixels far from the background) in rectangles of a 2D context,
// and the pixels at given points. Tests of the window's drawing (WebKitGTK) and of the
// headless renderer (Chromium) run the same script, so their answers compare directly.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "json/json.h"

namespace kavrel::test {

// The ink found in one rectangle: its bounding box (inclusive), how many pixels it covers,
// and how many of those are strongly coloured (colour emoji; text drawn in white or grey on
// a grey background has none).
struct Ink {
  int left = 0, top = 0, right = -1, bottom = -1;
  long pixels = 0;
  long coloured = 0;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

using Rgba = std::array<int, 4>;
using Rect = std::array<int, 4>;  // x, y, width, height
using Point = std::array<int, 2>;

// Defines inkIn(g, [x, y, w, h], [r, g, b]) and pixelsAt(g, points) for a script to call;
// both return plain arrays, ready for JSON.stringify.
inline constexpr std::string_view kInkScript = R"JS(
const inkIn = (g, [x, y, w, h], bg) => {
  const d = g.getImageData(x, y, w, h).data;
  let l = w, t = h, r = -1, b = -1, pixels = 0, coloured = 0;
  for (let i = 0; i < w * h; i++) {
    const pr = d[i * 4], pg = d[i * 4 + 1], pb = d[i * 4 + 2];
    const far = Math.max(Math.abs(pr - bg[0]), Math.abs(pg - bg[1]), Math.abs(pb - bg[2]));
    if (far < 96) continue;
    const px = i % w, py = Math.floor(i / w);
    pixels++;
    if (Math.max(pr, pg, pb) - Math.min(pr, pg, pb) > 96) coloured++;
    if (px < l) l = px;
    if (px > r) r = px;
    if (py < t) t = py;
    if (py > b) b = py;
  }
  return pixels ? [x + l, y + t, x + r, y + b, pixels, coloured] : [0, 0, -1, -1, 0, 0];
};
const pixelsAt = (g, points) => points.map(([x, y]) => Array.from(g.getImageData(x, y, 1, 1).data));
const decodedInto2d = async (url) => {
  const img = new Image();
  img.src = url;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = img.naturalWidth;
  c.height = img.naturalHeight;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  return g;
};
)JS";

// A script expression (for inside kInkScript's scope) measuring `rects` on the context `g`
// and reading `points`: {"inks": [...], "pixels": [...]}.
inline std::string ink_report(const std::vector<Rect>& rects, const Rgba& background,
                              const std::vector<Point>& points = {}) {
  json::Json r = json::Json::array(), p = json::Json::array();
  for (const auto& rect : rects) r.push_back({rect[0], rect[1], rect[2], rect[3]});
  for (const auto& point : points) p.push_back({point[0], point[1]});
  const std::string bg = "[" + std::to_string(background[0]) + "," + std::to_string(background[1]) +
                         "," + std::to_string(background[2]) + "]";
  return "({inks: " + json::to_compact(r) + ".map((rect) => inkIn(g, rect, " + bg +
         ")), pixels: pixelsAt(g, " + json::to_compact(p) + ")})";
}

struct InkReport {
  std::vector<Ink> inks;
  std::vector<Rgba> pixels;
};

inline InkReport parse_ink_report(const json::Json& value) {
  InkReport out;
  for (const auto& i : value.at("inks"))
    out.inks.push_back({i[0].get<int>(), i[1].get<int>(), i[2].get<int>(), i[3].get<int>(),
                        i[4].get<long>(), i[5].get<long>()});
  for (const auto& p : value.at("pixels"))
    out.pixels.push_back({p[0].get<int>(), p[1].get<int>(), p[2].get<int>(), p[3].get<int>()});
  return out;
}

}  // namespace kavrel::test
