// The slide documents the listing tests store: one iPhone-sized slide, a coloured background
// and one centred headline.
export function headlineSlide(content, fill) {
  return {
    name: "Slide 1",
    width: 1290,
    height: 2796,
    elements: [
      { id: "bg", type: "background", name: "Background", props: { fill } },
      {
        id: "t1",
        type: "text",
        name: "Headline",
        props: { x: 645, y: 400, width: 1000, height: 260, content, fontSize: 110, fontFamily: "sans-serif", fontWeight: "700", fill: "#ffffff", align: "center" },
      },
    ],
  };
}
