// jsdom has no Web Animations; the toast library animates every toast it shows. A no-op
// animation lets pages show their toasts under test.
if (typeof Element !== "undefined" && typeof Element.prototype.animate !== "function") {
  Element.prototype.animate = function animate() {
    return { finished: Promise.resolve(), cancel() {}, finish() {}, play() {}, pause() {}, addEventListener() {}, removeEventListener() {} } as unknown as Animation;
  };
}
