#!/bin/sh
# Draws the reference pictures of the style drawing tests with an outside
# renderer (rsvg-convert): an 80 x 60 pixel view, 1 pixel a millimetre,
# world y 60 on the top row.
#  stroke_weight.png: the rectangle from (10, 10) to (50, 40) mm stroked
#    5 mm wide in black.
#  raster_faded.png: the 4 x 4 pixel raster over (20, 10) to (60, 50) mm
#    (red and blue over its upper half, green below) at 40 % intensity:
#    laid over white paper at opacity 0.4.
set -eu
cd "$(dirname "$0")"
rsvg-convert -o stroke_weight.png <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="80" height="60">
  <rect width="80" height="60" fill="#ffffff"/>
  <rect x="10" y="20" width="40" height="30" fill="none" stroke="#000000" stroke-width="5"/>
</svg>
SVG
rsvg-convert -o raster_faded.png <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="80" height="60" shape-rendering="crispEdges">
  <rect width="80" height="60" fill="#ffffff"/>
  <g opacity="0.4">
    <rect x="20" y="10" width="20" height="20" fill="#ff0000"/>
    <rect x="40" y="10" width="20" height="20" fill="#0000ff"/>
    <rect x="20" y="30" width="40" height="20" fill="#00c800"/>
  </g>
</svg>
SVG
