// dglsamples.h: operations on the sample lists of the parameter-space
// conversion of edge curves (the dnrbSample records of dnrbfit.h, linked by
// next from a first to a last sample): the degeneracy test, chord-length
// parameters, and making parameters continuous across a surface's seam.
#pragma once

#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfit.h"

// 1 when every sample from first to last has exactly the same xyz as the
// next one (all 24 bytes), else 0; a single sample gives 1.
int dglSamplesCoincide(const dnrbSample* first, const dnrbSample* last);

// Sets s on every sample from first to last: the running 3D chord length
// over the total, 0 at the first (all 0 for a list of no length). A sample
// out of tolerance after the last fit becomes a knot sample. Returns the
// number of data samples of the next fit: the first plus the knot samples
// after it.
int dglSamplesChordParameters(dnrbSample* first, const dnrbSample* last);

// Makes uv2 continuous across the seam of a surface closed in u and/or v:
// each sample is moved by whole periods to within 3/4 of a period of its
// predecessor, and unless `keep` is set the run is then shifted by whole
// periods so that its middle lies nearest the middle of the surface's
// range. Walks from first to the end of the list. Returns the number of
// samples moved. A closed direction on a kind without a period ends the
// conversion (dpgFatal).
int dglSamplesUnwrap(dnrbSample* first, const dglSurface* surface, int keep);
