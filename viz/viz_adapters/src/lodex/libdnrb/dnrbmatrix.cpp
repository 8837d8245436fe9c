// The two small linear solvers: dense and band LU decomposition with
// partial pivoting. Both store the matrix as a table of columns (one table
// row per variable), so the elimination of a column runs along one row.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

dnrbMatrix* dnrbMatrixCreate(int rowLength, int count) {
  auto* m = static_cast<dnrbMatrix*>(dpgCalloc(1, sizeof(dnrbMatrix)));
  m->count = count;
  m->rowLength = rowLength;
  m->rows = static_cast<double**>(dpgCalloc(static_cast<size_t>(count), sizeof(double*)));
  auto* block = static_cast<double*>(
      dpgCalloc(static_cast<size_t>(count) * static_cast<size_t>(rowLength), sizeof(double)));
  for (int i = 0; i < count; ++i) m->rows[i] = block + static_cast<size_t>(i) * rowLength;
  return m;
}

void dnrbMatrixFree(dnrbMatrix* matrix) {
  if (!matrix) return;
  if (matrix->count > 0) free(matrix->rows[0]);
  free(matrix->rows);
  free(matrix);
}

int dnrbMatrixDecompose(dnrbMatrix* matrix, int n, int* pivots) {
  double** a = matrix->rows;  // a[column][row]
  for (int k = 0; k < n - 1; ++k) {
    int l = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a[k][i]) > std::fabs(a[k][l])) l = i;
    pivots[k] = l + 1;
    if (a[k][l] == 0.0) return -1;
    for (int j = k; j < n; ++j) std::swap(a[j][l], a[j][k]);
    const double inv = -1.0 / a[k][k];
    for (int i = k + 1; i < n; ++i) a[k][i] *= inv;
    for (int j = k + 1; j < n; ++j) {
      const double t = a[j][k];
      if (t == 0.0) continue;
      for (int i = k + 1; i < n; ++i) a[j][i] += t * a[k][i];
    }
  }
  pivots[n - 1] = n;
  return a[n - 1][n - 1] == 0.0 ? -1 : 0;
}

void dnrbMatrixSolve(const dnrbMatrix* factors, int n, const int* pivots, double* b) {
  double* const* a = factors->rows;
  for (int k = 0; k < n - 1; ++k) {
    const int l = pivots[k] - 1;
    std::swap(b[l], b[k]);
    for (int i = k + 1; i < n; ++i) b[i] += a[k][i] * b[k];
  }
  for (int k = n - 1; k >= 0; --k) {
    b[k] /= a[k][k];
    for (int i = 0; i < k; ++i) b[i] -= a[k][i] * b[k];
  }
}

namespace {
// The element in row i, column j of a band matrix with p + q above the
// diagonal position (the upper width plus the fill-in room).
inline double& BandAt(double* const* rows, int pq, int i, int j) { return rows[j][pq + i - j]; }
}  // namespace

int dnrbBandMatrixDecompose(dnrbMatrix* band, int n, int p, int q, int* pivots) {
  double** rows = band->rows;
  const int pq = p + q;
  for (int j = 0; j < n; ++j)
    for (int f = 0; f < p; ++f) rows[j][f] = 0.0;
  for (int k = 0; k < n; ++k) {
    const int last = k + p < n - 1 ? k + p : n - 1;  // lowest row the column reaches
    int l = k;
    for (int i = k + 1; i <= last; ++i)
      if (std::fabs(BandAt(rows, pq, i, k)) > std::fabs(BandAt(rows, pq, l, k))) l = i;
    pivots[k] = l + 1;
    if (BandAt(rows, pq, l, k) == 0.0) return -1;
    // The pivot row reaches at most p + q columns right of the diagonal.
    const int reach = k + pq < n - 1 ? k + pq : n - 1;
    if (l != k)
      for (int j = k; j <= reach; ++j) std::swap(BandAt(rows, pq, l, j), BandAt(rows, pq, k, j));
    const double inv = -1.0 / BandAt(rows, pq, k, k);
    for (int i = k + 1; i <= last; ++i) BandAt(rows, pq, i, k) *= inv;
    for (int j = k + 1; j <= reach; ++j) {
      const double t = BandAt(rows, pq, k, j);
      if (t == 0.0) continue;
      for (int i = k + 1; i <= last; ++i) BandAt(rows, pq, i, j) += t * BandAt(rows, pq, i, k);
    }
  }
  return 0;
}

void dnrbBandMatrixSolve(const dnrbMatrix* factors, int n, int p, int q, const int* pivots,
                         double* b) {
  double* const* rows = factors->rows;
  const int pq = p + q;
  for (int k = 0; k < n; ++k) {
    std::swap(b[pivots[k] - 1], b[k]);
    const int last = k + p < n - 1 ? k + p : n - 1;
    for (int i = k + 1; i <= last; ++i) b[i] += BandAt(rows, pq, i, k) * b[k];
  }
  for (int k = n - 1; k >= 0; --k) {
    b[k] /= BandAt(rows, pq, k, k);
    const int first = k - pq > 0 ? k - pq : 0;
    for (int i = first; i < k; ++i) b[i] -= BandAt(rows, pq, i, k) * b[k];
  }
}
