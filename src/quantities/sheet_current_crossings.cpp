#include "quantities/sheet_current_crossings.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "boundary/thin_conductors.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "mesh/s_elements.h"

namespace {

using Side = std::pair<const _NODE *, const _NODE *>;

Side side_key(const _NODE *p, const _NODE *q) { return p < q ? Side(p, q) : Side(q, p); }

int vertex_count(const _S_ELEMENT &s) { return s.type->no_vertices; }

// Calls f(p, q, a, b) for every side of s: its vertex nodes and positions.
template <class F>
void for_each_side(const _S_ELEMENT &s, F f) {
  const int nv = vertex_count(s);
  for (int a = 0; a < nv; ++a) {
    const int b = (a + 1) % nv;
    f(s.nodes[a], s.nodes[b], a, b);
  }
}

}  // namespace

std::vector<SheetCrossing> find_sheet_crossings(_S_ELEMENT *const *cut, int n) {
  std::vector<SheetCrossing> out;
  if (no_thin_conductor_elements == 0) return out;
  // The sides of the cut and how many cut elements share each.
  std::map<Side, int> cut_sides;
  for (int j = 0; j < n; ++j)
    for_each_side(*cut[j], [&](const _NODE *p, const _NODE *q, int, int) { ++cut_sides[side_key(p, q)]; });
  // The sheet sides among them, with their sheet elements.
  std::map<Side, std::vector<std::pair<_S_ELEMENT *, std::pair<int, int>>>> sheets;
  for (int k = 0; k < no_input_s_elements; ++k) {
    _S_ELEMENT *s = &input_s_elements[k];
    if (!is_thin_conductor(*s)) continue;
    for_each_side(*s, [&](const _NODE *p, const _NODE *q, int a, int b) {
      const Side key = side_key(p, q);
      if (cut_sides.count(key) != 0) sheets[key].push_back({s, {a, b}});
    });
  }
  if (sheets.empty()) return out;
  for (int j = 0; j < n; ++j)
    for_each_side(*cut[j], [&](const _NODE *p, const _NODE *q, int, int) {
      const Side key = side_key(p, q);
      const auto found = sheets.find(key);
      if (found == sheets.end()) return;
      const double w = 1.0 / (static_cast<double>(found->second.size()) * cut_sides[key]);
      for (const auto &e : found->second) out.push_back({j, e.first, e.second.first, e.second.second, w});
    });
  return out;
}

double sheet_current_across_side(_S_ELEMENT *sheet, int a, int b, const double nu[3]) {
  const _S_ELEMENT_TYPE *t = sheet->type;
  const double *la = t->node_local_coordinates[a], *lb = t->node_local_coordinates[b];
  const double du = lb[0] - la[0], dv = lb[1] - la[1];
  const double thick = sheet->property->prop.thin_conductor->thick;
  // Gauss-Legendre on the side, s in [0, 1]: J varies at most quadratically
  // along a side of a second-order sheet.
  const _INT1D &rule = int1d[3];
  double current = 0.0, orientation = 0.0;
  for (int k = 0; k < rule.n; ++k) {
    const double s = 0.5 * (rule.x[k] + 1.0);
    double uv[2] = {la[0] + s * du, la[1] + s * dv}, J[3], Q;
    J_and_Q_in_a_thin_conductor_element(sheet, uv, J, &Q);
    // dx/ds along the side, from the shape-function gradients just evaluated.
    double dx[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < t->no_nodes; ++i) {
      const double g = s_local_gradient[i][0] * du + s_local_gradient[i][1] * dv;
      dx[0] += sheet->nodes[i]->x * g;
      dx[1] += sheet->nodes[i]->y * g;
      dx[2] += sheet->nodes[i]->z * g;
    }
    // m = dx/ds x n: in the sheet, across the side, |m| = |dx/ds|.
    const double *nn = s_unit_normal;
    const double m[3] = {dx[1] * nn[2] - dx[2] * nn[1], dx[2] * nn[0] - dx[0] * nn[2], dx[0] * nn[1] - dx[1] * nn[0]};
    current += 0.5 * rule.w[k] * thick * (J[0] * m[0] + J[1] * m[1] + J[2] * m[2]);
    const double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (len > 0.0) orientation += 0.5 * rule.w[k] * (nu[0] * m[0] + nu[1] * m[1] + nu[2] * m[2]) / len;
  }
  // A cut that meets the sheet at a grazing angle below 1e-6 runs along it.
  const double nu_len = std::sqrt(nu[0] * nu[0] + nu[1] * nu[1] + nu[2] * nu[2]);
  if (std::fabs(orientation) <= 1e-6 * nu_len) return 0.0;
  return orientation > 0.0 ? current : -current;
}
