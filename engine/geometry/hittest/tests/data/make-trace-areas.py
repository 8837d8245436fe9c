#!/usr/bin/python3
# Areas enclosed by the outer outline of each traced fixture, by shapely:
# the lines are noded and polygonized, the faces merged, and the area of
# the union's exterior taken. Writes trace-areas.txt: <name> <area>.
# Run: /usr/bin/python3 make-trace-areas.py > trace-areas.txt
from shapely.geometry import LineString, Polygon
from shapely.ops import polygonize, unary_union

# Each fixture: a list of polylines (x0 y0 x1 y1 ...); must match trace_test.cpp.
FIXTURES = {
    'overlapping-rectangles': [[0, 0, 10, 0, 10, 10, 0, 10, 0, 0], [5, 5, 15, 5, 15, 15, 5, 15, 5, 5]],
    'square-with-stub': [[0, 0, 10, 0, 10, 10, 0, 10, 0, 0], [10, 5, 15, 5]],
    'square-with-dangling-line': [[0, 0, 10, 0, 10, 10, 0, 10, 0, 0], [2, 5, 6, 5]],
    'crossing-lines-triangle': [[-2, 0, 12, 0], [10, -2, 10, 12], [-1, -1, 11, 11]],
    'tjunction-triangle': [[-2, 0, 12, 0], [10, 0, 10, 12], [-1, -1, 11, 11]],
}

for name, lines in FIXTURES.items():
    geoms = [LineString(list(zip(l[0::2], l[1::2]))) for l in lines]
    faces = list(polygonize(unary_union(geoms)))
    outline = unary_union(faces)
    print(name, '%.6f' % Polygon(outline.exterior).area)
