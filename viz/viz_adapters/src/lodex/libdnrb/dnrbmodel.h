// dnrbmodel.h: the records of the NURBS library and the numerical building
// blocks every NURBS operation shares.
//
// Curves and surfaces are B-splines, optionally rational. Control points are
// stored homogeneously: a point (x, y, z) of weight w is kept as
// (w*x, w*y, w*z, w), four doubles, so that knot insertion, degree
// elevation and evaluation work on plain linear combinations; a record whose
// rational byte is 0 is evaluated from the first three values alone and the
// records this library makes for it carry weight 1.
//
// A knot vector stores the order k = degree + 1. A curve of order k with n
// knots has n - k control points. Its parameter range is
// [knots[0], knots[n-1]] and the range where the basis sums to one is
// [knots[k-1], knots[n-k]]; a vector is clamped when its first k values are
// equal and so are its last k, and then the two ranges agree.
//
// Orders run up to kDnrbMaxOrder: the evaluation paths keep their basis
// tables on the stack at that fixed size, so they never allocate. The
// creators reject larger orders (error 8005) because orders arrive unchecked
// from files.
//
// Records are plain structures on the heap (dpgMalloc and its companions;
// running out of memory ends the conversion). Creators copy the arrays they
// are given; no operation keeps a record it was given.
#pragma once

#include <cstdint>

// The largest order of the fixed basis tables (degree 49, factorials to 49!).
constexpr int kDnrbMaxOrder = 50;

struct dnrbKnotVector {
  int32_t order;      // k, the degree plus one
  int32_t knotCount;  // n
  double* knots;      // n values, non-decreasing in a valid vector; owned
};

// The control points of a curve.
struct dnrbControlPolygon {
  int32_t count;
  double* points;  // count x 4 homogeneous values; owned
};

// The control points of a surface: uCount rows of vCount points. All rows
// lie in one owned block, row after row; rows[i] points at row i.
struct dnrbControlNet {
  int32_t uCount;
  int32_t vCount;
  double** rows;  // owned table; rows[0] owns the block
};

// Start values of the curve point search, made on first use.
struct dnrbCurveSamples {
  int32_t count;
  double* params;  // increasing; owned
  double* points;  // count x (x, y, z); owned
};

// Start values of the surface point search, made on first use.
struct dnrbSurfaceSamples {
  int32_t uCount, vCount;
  double* uParams;  // owned
  double* vParams;  // owned
  double* points;   // uCount rows of vCount (x, y, z), one owned block
};

// A NURBS curve, the kind data of a kernel curve of kind nurb.
struct dnrbCurve {
  dnrbKnotVector* knots;        // owned
  dnrbControlPolygon* polygon;  // owned; knotCount - order points
  dnrbCurveSamples* samples;    // owned, may be null
  uint8_t rational;             // 1 when the weights take part in evaluation
  uint8_t closure;              // bit 0: first and last control points coincide
};

// Closure flags of a surface.
enum : uint8_t {
  kDnrbClosedU = 0x01,
  kDnrbFirstRowPole = 0x02,
  kDnrbLastRowPole = 0x04,
  kDnrbClosedV = 0x10,
  kDnrbFirstColumnPole = 0x20,
  kDnrbLastColumnPole = 0x40,
};

// A NURBS surface, the kind data of a kernel surface of kind nurb.
struct dnrbSurface {
  dnrbKnotVector* uKnots;        // u direction, the rows of the net; owned
  dnrbKnotVector* vKnots;        // v direction, the columns; owned
  dnrbControlNet* net;           // owned
  dnrbSurfaceSamples* samples;   // owned, may be null
  uint8_t rational;
  uint8_t closure;  // the kDnrb* closure flags
};

// A dense square matrix stored as a table of columns: m->rows[j][i] is the
// element in row i, column j of the mathematical matrix.
struct dnrbMatrix {
  int32_t count;      // number of table rows (columns of the matrix)
  int32_t rowLength;  // values per table row
  double** rows;      // owned table; rows[0] owns the block
};

// 0! .. 49!, and the binomial coefficient formed from them.
extern const double dnrbFactorials[kDnrbMaxOrder];
double dnrbBinomial(int n, int i);

// --- Knot vectors -----------------------------------------------------------

// A vector of the order and count with unset values.
dnrbKnotVector* dnrbKnotVectorCreate(int order, int knotCount);
// Order 2, knots 0, 0, 1, 1.
dnrbKnotVector* dnrbKnotVectorCreateLinear();
// A deep copy; null for null.
dnrbKnotVector* dnrbKnotVectorCopy(const dnrbKnotVector* vector);
// Frees values and record; null is ignored.
void dnrbKnotVectorFree(dnrbKnotVector* vector);
// Maps the values linearly onto [a, b] in place; the end values become
// exactly a and b, and values equal to an end stay exactly on it.
void dnrbKnotVectorReparametrize(dnrbKnotVector* vector, double a, double b);
// The span i with knots[i] <= x < knots[i+1], within the spans that have
// control points: x at or beyond the end of the valid range gives the last
// span of non-zero length, x at or before its start the first. The vector
// must be valid (not checked: this is on every evaluation path).
int dnrbKnotVectorFindSpan(const dnrbKnotVector* vector, double x);
// The distinct values whose multiplicity is at least order - 1, ascending,
// as a new array the caller frees (null when there are none); *count is set.
double* dnrbKnotVectorBreakValues(const dnrbKnotVector* vector, int* count);

// --- Basis functions ----------------------------------------------------------

// N[0..p], p = order - 1: the non-zero basis functions N(span-p) .. N(span)
// at x. span comes from dnrbKnotVectorFindSpan. Allocates nothing.
void dnrbBasisFunctions(const dnrbKnotVector* vector, double x, int span, double* N);
// Rows 0..n of kDnrbMaxOrder values: row m holds the m-th derivatives of
// N(span-p) .. N(span) in its first p + 1 places (row 0 the functions);
// rows above the degree are zero. n < kDnrbMaxOrder.
void dnrbBasisFunctionDerivatives(const dnrbKnotVector* vector, double x, int span, int n,
                                  double* table);

// --- Small linear solvers -----------------------------------------------------

// A table of `count` rows of `rowLength` zeroed values in one block.
dnrbMatrix* dnrbMatrixCreate(int rowLength, int count);
void dnrbMatrixFree(dnrbMatrix* matrix);
// Gaussian elimination with partial pivoting of the n x n matrix in place:
// 0, or -1 when it is singular (the matrix is then partly reduced).
// pivots[i] records the one-based row swapped into place at step i.
int dnrbMatrixDecompose(dnrbMatrix* matrix, int n, int* pivots);
// Replaces b (n values) by the solution of A x = b from the factors.
void dnrbMatrixSolve(const dnrbMatrix* factors, int n, const int* pivots, double* b);
// The same for a band matrix of lower width p and upper width q. Table row c
// holds the couplings of variable c: the element in row m, column c at
// position p + q + (m - c), the diagonal at p + q. Rows are 2p + q + 1 long;
// their first p places take the fill-in that row swaps create (the
// decomposition clears them before it starts).
int dnrbBandMatrixDecompose(dnrbMatrix* band, int n, int p, int q, int* pivots);
void dnrbBandMatrixSolve(const dnrbMatrix* factors, int n, int p, int q, const int* pivots,
                         double* b);
