#!/bin/sh
# Draws the reference pictures of the highlight tests with an outside
# renderer (rsvg-convert): an 80 x 60 pixel view, 1 pixel a millimetre,
# world y 60 on the top row. The hotspot region is the rectangle from
# (10, 10) to (50, 40) mm and the triangle (60, 10), (75, 10), (60, 30);
# highlighted as a 2-pixel red frame, or filled red.
set -eu
cd "$(dirname "$0")"
frame() {
  cat <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="80" height="60">
  <rect width="80" height="60" fill="#ffffff"/>
  <rect x="10" y="20" width="40" height="30" fill="$1" stroke="#ff0000" stroke-width="$2"/>
  <polygon points="60,50 75,50 60,30" fill="$1" stroke="#ff0000" stroke-width="$2"/>
</svg>
SVG
}
frame none 2 | rsvg-convert -o highlight_frame.png
frame '#ff0000' 0 | rsvg-convert -o highlight_fill.png
