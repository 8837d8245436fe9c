#!/bin/sh
# Makes the generated CGM fixtures of the reader's tests. Needs Debian's
# plotutils (graph) and gnuplot. Run from this folder.
set -e
# A plot with lines, markers, text and a filled box, binary, version 3 (the
# default) and version 1; and the same plot in clear text.
printf '0 0\n1 2\n2 1\n3 3\n4 0.5\n' > /tmp/cgm-fixture-points.txt
graph -T cgm -C -m 1 -S 3 -L "Reader fixture" -X "x axis" -Y "y axis" \
  /tmp/cgm-fixture-points.txt > plot-binary.cgm
CGM_MAX_VERSION=1 graph -T cgm -m 2 -S 4 /tmp/cgm-fixture-points.txt > plot-v1.cgm
CGM_ENCODING=clear_text graph -T cgm -C -m 1 /tmp/cgm-fixture-points.txt > plot-clear.cgm
gzip -9 -n -c plot-binary.cgm > plot-binary.cgm.gz
rm -f /tmp/cgm-fixture-points.txt
# gnuplot's CGM terminal: a version 1 binary metafile with a long font list.
gnuplot -e 'set terminal cgm color solid; set output "gnuplot.cgm"; set title "Reader fixture"; plot [0:6.3] sin(x) with lines, cos(x) with points'
# allelm01.cgm is a copy of the outside drawing in the shared corpus (one of
# every primitive, NIST test suite); the mutation test flips and cuts it.
# Twins: one drawing in both encodings, for the cross-encoding test. A graph
# plot, and a pic drawing (twin-pic.pic: boxes, circle, ellipse, arcs,
# dashed lines, a spline) with figures, arcs, ellipses and Bezier curves.
printf '0 0\n1 2\n2 1\n3 3\n4 0.5\n' > /tmp/cgm-fixture-points.txt
for e in binary clear_text; do
  out=$([ "$e" = binary ] && echo binary || echo clear)
  CGM_ENCODING=$e graph -T cgm -C -m 1 -S 3 -L "Twin" -X "x" -Y "y" \
    /tmp/cgm-fixture-points.txt > twin-graph-$out.cgm
  CGM_ENCODING=$e pic2plot -T cgm twin-pic.pic > twin-pic-$out.cgm
done
rm -f /tmp/cgm-fixture-points.txt
# gnuplot's text-heavy plots: title, axis labels (the y label turned),
# labels aligned left and right, a boxed key; and a histogram with a title
# of two lines, tic labels turned by 45 degrees and a label turned upright.
gnuplot -e 'set terminal cgm color solid; set output "gnuplot-labels.cgm"; set title "Damped oscillation of a spring"; set xlabel "time t (s)"; set ylabel "amplitude (mm)"; set label 1 "first peak" at 0.4,0.75; set label 2 "settled" at 7,0.2 right; set key box opaque; set grid; plot [0:10] exp(-x/3)*cos(2*x) title "measured", exp(-x/3) title "envelope", -exp(-x/3) title "lower envelope"'
gnuplot <<'GNUPLOT'
set terminal cgm color solid
set output "gnuplot-rotated.cgm"
set title "Monthly rainfall\nat two stations"
set style data histograms
set style fill solid 0.6
set xtics rotate by 45 right
set ylabel "rainfall (mm)"
set label 1 "vertical note" at 1,60 rotate by 90
$rain << END
January 40 55
February 35 50
March 50 45
April 62 30
END
plot $rain using 2:xtic(1) title "north", "" using 3 title "south"
GNUPLOT
# gradients.cgm is written by hand (clear text, version 4): a parallel, an
# elliptical and a triangular interpolated interior.
