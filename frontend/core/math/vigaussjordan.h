// The general matrix inverse shared by the 4x4 (float and double) and 3x3
// matrices: Gauss-Jordan elimination with partial pivoting.
#pragma once

#include <cmath>

// out = inverse of in; out may be in. Rows are vectors with operator[],
// *= scalar, -= row and row * scalar. The pivot of column i is the element of
// largest absolute value among rows i and below, a lower row replacing the
// choice only when strictly larger. An exactly zero pivot returns -1 with out
// partly reduced; there is no tolerance, so a nearly singular matrix inverts
// to large elements. 0 on success.
template <int N, class Row>
int viGaussJordanInvert(Row (&out)[N], const Row (&in)[N]) {
  Row work[N];
  for (int r = 0; r < N; ++r) work[r] = in[r];
  for (int r = 0; r < N; ++r) {
    out[r] = Row();
    out[r][r] = 1;
  }
  for (int i = 0; i < N; ++i) {
    int p = i;
    for (int r = i + 1; r < N; ++r)
      if (std::fabs(work[r][i]) > std::fabs(work[p][i])) p = r;
    auto pivot = work[p][i];
    if (pivot == 0) return -1;
    if (p != i) {
      Row t = work[i];
      work[i] = work[p];
      work[p] = t;
      t = out[i];
      out[i] = out[p];
      out[p] = t;
    }
    auto k = decltype(pivot)(1) / pivot;
    work[i] *= k;
    out[i] *= k;
    for (int r = 0; r < N; ++r) {
      if (r == i) continue;
      auto f = work[r][i];
      work[r] -= work[i] * f;
      out[r] -= out[i] * f;
    }
  }
  return 0;
}
