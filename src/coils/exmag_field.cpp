// Field of a magnetization given on its own mesh.
#include "coils/exmag_field.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh_io/read_VUZAV_geom_data.h"
#include "mesh_io/read_VUZAV_post_data.h"

// Sums the dipole fields of element-wise constant magnetizations over the quadrature points of
// their elements. Read matches the magnetization records to mesh elements and fills exmag_body;
// A_Field and B_Field then only read it, through exmag_sum. Before Read, or after free_exmag_body,
// the element count is zero and both return a zero vector.
EXTERNAL_MAGNETIZED_BODY exmag_body = {};

namespace {

int exmag_read = 0;

// 1/(4 pi). No mu0 enters, since M is already a polarization in tesla.
constexpr double kOneOver4Pi = 1.0 / 12.566370614359172;

// A (want_A) or B at P of all elements.
void exmag_sum(const double *P, bool want_A, double *out) {
  out[0] = out[1] = out[2] = 0.0;
  for (int i = 0; i < exmag_body.no_elements; ++i) {
    const EXMAG_ELEMENT &e = exmag_body.elements[i];
    _V_ELEMENT_GEOMETRY g{};
    g.number = e.number;
    g.type = e.type;
    g.xyz = e.xyz;
    const GAUSSN *rule = *e.type->gauss;
    for (int q = 0; q < rule->no_points; ++q) {
      const double u = rule->p[0][q], v = rule->p[1][q], w = rule->p[2][q];
      V_ELEMENT_SHAPE_FUNCTION sf;
      e.type->gradient_functions(u, v, w, sf.local_gradients);
      const double J = v_jacobian_struct(&g, u, v, w, &sf);
      double x[3];
      global_position_in_v_element_struct(&g, u, v, w, x, &sf);
      const double R[3] = {P[0] - x[0], P[1] - x[1], P[2] - x[2]};
      const double r2 = R[0] * R[0] + R[1] * R[1] + R[2] * R[2], r = std::sqrt(r2), r3 = r2 * r;
      const double f = kOneOver4Pi * J * rule->w[q];
      const double *M = e.M;
      if (want_A) {
        // M x R / r^3: with M = (0,0,1) and R = (1,0,0) the sum grows along +y only.
        out[0] += f * (M[1] * R[2] - M[2] * R[1]) / r3;
        out[1] += f * (M[2] * R[0] - M[0] * R[2]) / r3;
        out[2] += f * (M[0] * R[1] - M[1] * R[0]) / r3;
      } else {
        const double mr = M[0] * R[0] + M[1] * R[1] + M[2] * R[2];
        // Dipole field: with M = (0,0,1) and R = (0,0,2), r3 = 8 and r2 = 4, so the z term is -1/8
        // + 12/32 = 0.25 before the factor f.
        for (int k = 0; k < 3; ++k) out[k] += f * (-M[k] / r3 + 3.0 * mr * R[k] / (r3 * r2));
      }
    }
  }
}

}  // namespace

void free_exmag_body() {
  FREE(&exmag_body.elements, "elements");
  exmag_body.no_elements = 0;
  // Clearing the flag lets the next Read load the files again.
  exmag_read = 0;
}

void EXMAG_FIELD::Read() {
  if (exmag_read != 0) return;
  set_v_element_types();
  SIMPLE_MESHED_MODEL mesh = {};
  read_VUZAV_geom_data_simple(ffile_create("EXMAG_mesh", FFILE_TEXT), &mesh);
  MULTISTEP_EXTERNAL_MAGNETIZATIONS mags = {};
  read_VUZAV_magnetization_data_for_EXMAG_FIELD(&mags, ffile_create("EXMAG_magnetization", FFILE_TEXT));
  // Without steps n is 0, so steps[0] is never touched.
  const int n = mags.no_steps > 0 ? mags.no_records : 0;
  // Entries in mesh order, each element once: a forward scan after the last match.
  std::vector<int> match(n > 0 ? n : 1, -1);
  // The scan never goes back: for mesh elements 5, 7, 9, records 5, 9 match at 0 and 2, but
  // records 9, 5 leave 5 unmatched.
  int matched = 0, from = 0;
  for (int r = 0; r < n; ++r)
    for (int i = from; i < mesh.no_v_elements; ++i)
      if (mesh.v_elements[i].number == mags.steps[0][r].element) {
        match[r] = i;
        from = i + 1;
        ++matched;
        break;
      }
  // Mesh elements without a record are allowed and carry no magnetization; a record left unmatched
  // stops the run.
  if (matched != n) {
    note_error_text("メッシュと磁化の要素数が一致しません．\n");
    fputs("メッシュと磁化の要素数が一致しません．\n", stderr);
    EXIT(1);
  }
  exmag_body.no_elements = n;
  exmag_body.elements = CALLOC_T<EXMAG_ELEMENT>(n > 0 ? n : 1, "elements");
  for (int r = 0; r < n; ++r) {
    const _CONC_DATA &c = mesh.v_elements[match[r]];
    EXMAG_ELEMENT &e = exmag_body.elements[r];
    e.number = c.number;
    e.type = v_element_type_of_native_code(c.code);
    for (int k = 0; k < 3; ++k) e.M[k] = mags.steps[0][r].values[k];
    // 27 is the node capacity of EXMAG_ELEMENT::xyz.
    for (int k = 0; k < e.type->no_nodes && k < 27; ++k) {
      const _NODE *node = lookup_node(mesh.nodes, mesh.no_nodes, c.node_nos[k]);
      if (node == nullptr) {
        error_message("**** Node %d of element %d of EXMAG_mesh is not in the file. Job stops. ****\n", c.node_nos[k],
                      c.number);
        EXIT(1);
      }
      // Positions are copied because the mesh is released below.
      e.xyz[k][0] = node->x;
      e.xyz[k][1] = node->y;
      e.xyz[k][2] = node->z;
    }
  }
  // The steps go first, while the array holding their pointers still exists.
  for (int s = 0; s < mags.no_steps; ++s) FREE(&mags.steps[s], "magnetization");
  FREE(&mags.steps, "magnetization");
  FREE(&mesh.nodes, "input_nodes");
  FREE(&mesh.v_elements, "input_v_elements");
  FREE(&mesh.node_numbers, "input_v_elements");
  exmag_read = 1;
}

// Overwrites A rather than adding to it; the field parameter is ignored, as in B_Field.
void EXMAG_FIELD::A_Field(double *point, double *A, _FIELD_PARAMETER *) { exmag_sum(point, true, A); }

void EXMAG_FIELD::B_Field(double *point, double *B, _FIELD_PARAMETER *) { exmag_sum(point, false, B); }
