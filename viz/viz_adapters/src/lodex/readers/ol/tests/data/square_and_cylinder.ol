ZEK-OL08A
// A unit square on a plane and half a cylinder: the B-rep sections in ascii.
header { sectionCount { 3 } section { 0, 0 } section { 1, 0 } section { 3, 0 } }
section { sectionNumber { 0 }
  body { bodyType { 1 } boundingBox { 0 0 0 1 1 0 } matrixSet { 0 } regionCount { 1 } region { 0 } }
}
section { sectionNumber { 1 }
  region {
    shell { wireframeCount { 0 }
      face { appearance { -1 } surface { 0 } surfaceSense { 1 } loopCount { 1 } loop { 0 } }
      face { appearance { -1 } surface { 1 } surfaceSense { 1 } loopCount { 0 } }
    }
  }
}
section { sectionNumber { 3 }
  loop { outerLoop { -2 }
    coedge { edge { 0 } edgeSense { 1 } primaryPSCurve { 0 } secondaryPSCurve { -1 } }
    coedge { edge { 1 } edgeSense { 1 } primaryPSCurve { 1 } secondaryPSCurve { -1 } }
    coedge { edge { 2 } edgeSense { 1 } primaryPSCurve { 2 } secondaryPSCurve { -1 } }
    coedge { edge { 3 } edgeSense { 1 } primaryPSCurve { 3 } secondaryPSCurve { -1 } }
  }
  curve { primary { line } curveFlag { 0 } point { 0 0 0 } direction { 1 0 0 } secondary { none } }
  edge { curve { 0 } curveRange { 0 1 } }
  pscurve { primary { line } curveFlag { 0 } point { 0 0 } direction { 1 0 } secondary { none } }
  curve { primary { line } curveFlag { 0 } point { 1 0 0 } direction { 0 1 0 } secondary { none } }
  edge { curve { 1 } curveRange { 0 1 } }
  pscurve { primary { line } curveFlag { 0 } point { 1 0 } direction { 0 1 } secondary { none } }
  curve { primary { line } curveFlag { 0 } point { 1 1 0 } direction { -1 0 0 } secondary { none } }
  edge { curve { 2 } curveRange { 0 1 } }
  pscurve { primary { line } curveFlag { 0 } point { 1 1 } direction { -1 0 } secondary { none } }
  curve { primary { line } curveFlag { 0 } point { 0 1 0 } direction { 0 -1 0 } secondary { none } }
  edge { curve { 3 } curveRange { 0 1 } }
  pscurve { primary { line } curveFlag { 0 } point { 0 1 } direction { 0 -1 } secondary { none } }
  surface { primary { plane } surfaceFlag { 0 } point { 0 0 0 } axisX { 1 0 0 } axisY { 0 1 0 } axisZ { 0 0 1 }
    secondary { none } }
  // Flags 0x181: ranges follow, u in degrees.
  surface { primary { cylinder } surfaceFlag { 385 } point { 5 0 0 } axisX { 1 0 0 } axisY { 0 1 0 } axisZ { 0 0 2 }
    rangeU { 0 180 } rangeV { 0 1 } secondary { none } }
}
