/*
 * Reads the layer file into one record that the globals publish, and releases it again.
 * read_layers takes the header, whose counts size the tables, then the boundary positions, the
 * base materials, the per-layer materials and the surface cards, strictly in file order. Positions
 * come either one per boundary or from division rows, which equal_ratio_division fills in between.
 * The validators look at the shared input variables i1, r1 and so on, which each read overwrites,
 * so values needed later are copied out first.
 */
#include "meshgen/layers.h"

#include <cmath>
#include <cstdint>

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"

_LAYERS *layers = nullptr;
int no_layers_2D_to_3D = 0;

namespace {

// Set by the first read and not cleared by free_layers, so a read_layers call after the release
// returns without building a new record.
bool layers_read = false;

void read_positions(_FFILE *f, _LAYERS *l) {
  const int n = l->NO_LAYERS + 1;
  for (int b = 0; b < n; b++) {
    // The first boundary may lie anywhere, even below zero; each later one must lie strictly above
    // its predecessor, so no layer has zero or negative thickness.
    const double below = b > 0 ? l->z_coordinates[b - 1] : 0.0;
    const bool first = b == 0;
    KavIO::readInputFile(
        f, first ? "* Z_COORDINATE *\n" : "", "%lf", [=] { return first || r1 > below; }, &r1);
    l->z_coordinates[b] = r1;
  }
}

// Division rows: consecutive rows fill the boundaries between them. The last
// row must reach the top boundary, so that every boundary gets a position.
void read_division_rows(_FFILE *f, _LAYERS *l, int rows) {
  const int top = l->NO_LAYERS + 1;
  int layer = 0, twist = 0;
  double z = 0.0, ratio = 0.0;
  // Runs to rows inclusive: NO_Z_DATA counts the divisions, so 2 of them take 3 rows.
  for (int k = 0; k <= rows; k++) {
    const bool first = k == 0, last = k == rows;
    const int previous_layer = layer;
    const double previous_z = z;
    KavIO::readInputFile(
        f, first ? "* LAYER_NO * Z_COORDINATE * DIVISION_RATIO * TWIST *\n" : "", "%d %lf %lf %d",
        [=] {
          const bool twist_ok = i2 >= -1 && i2 <= 1;
          // A ratio of 0 is refused on a row that starts a division, while the last row starts
          // none and may carry 0.
          if (first) return i1 == 1 && r2 != 0.0 && twist_ok && (!last || i1 == top);
          return i1 > previous_layer && i1 <= top && r1 > previous_z && twist_ok && (last || r2 != 0.0) &&
                 (!last || i1 == top);
        },
        &i1, &r1, &r2, &i2);
    if (!first) {
      // Ratio and twist come from the row below, the one that opens the division. With rows 1,
      // 0.0, ratio 2 and 4, 7.0, three layers get weights 1, 2, 4 and the boundaries 0, 1, 3, 7 go
      // to z_coordinates[0] to [3].
      equal_ratio_division(previous_z, r1, i1 - previous_layer, ratio, &l->z_coordinates[previous_layer - 1]);
      // Index b is boundary b + 1, so the division marks its upper boundaries and leaves its
      // lowest to the division below. A twist of 0 in the file is stored as 1.
      for (int b = previous_layer; b < i1; b++) l->twist[b] = twist == 0 ? 1 : twist;
    }
    layer = i1;
    z = r1;
    ratio = r2;
    twist = i2;
  }
}

// The per-layer tables of NO_LAYERS layers and NO_BASE_MAT base materials.
bool layer_table_fits(int no_layers, int no_base_mat) {
  // Computed in double because the product of two large counts would overflow an int before the
  // comparison. One row more than NO_LAYERS is counted, to cover the extra boundary.
  const double bytes = (static_cast<double>(no_layers) + 1.0) *
                       (sizeof(double) + sizeof(int) + sizeof(int *) + sizeof(int) * static_cast<double>(no_base_mat));
  if (bytes <= memory_available_bytes()) return true;
  error_message(
      "**** NO_LAYERS %d with NO_BASE_MAT %d: the layer table needs %.1f GB, more than this run can have ****\n",
      no_layers, no_base_mat, bytes / 1e9);
  return false;
}

}  // namespace

void equal_ratio_division(double start, double end, int n, double ratio, double *x) {
  x[0] = start;
  if (n < 1) return;
  double r = ratio;
  if (r == 0.0) r = 1.0;
  // A negative ratio shrinks the intervals: -2 becomes 0.5, so 0 to 7 in three parts has weights
  // 1, 0.5, 0.25, h = 4 and points 0, 4, 6, 7. From here r is positive, so sum is at least 1 and
  // the division never meets zero.
  if (r < 0.0) r = -1.0 / r;
  double sum = 0.0, w = 1.0;
  for (int i = 0; i < n; i++, w *= r) sum += w;
  const double h = (end - start) / sum;
  w = 1.0;
  for (int i = 1; i < n; i++, w *= r) x[i] = x[i - 1] + w * h;
  // Assigned directly so that rounding in the running sum cannot shift the end point, which the
  // next division uses as its start.
  x[n] = end;
}

// Clears the flag alone. The next read replaces the pointer in layers, so free_layers has to run
// first if a record exists.
void reset_read_layers_for_test() { layers_read = false; }

void read_layers() {
  if (layers_read) return;
  layers_read = true;
  _FFILE *f = ffile_mesh_gen;
  ffile_open(f, "r");
  text_file_read_start(f);

  KavIO::readInputFile(
      f,
      "* NO_LAYERS * NO_BASE_MAT * NO_LAYER_DATA* NO_Z_DATA * COORD_ID * NO_SURFS * EX_DIREC * PITCH * ROTOR_PITCH *\n",
      "%d %d %d %d %d %d %d %lf %lf",
      [f] {
        // NO_LAYERS stays below the largest int because NO_LAYERS + 1, the number of boundaries,
        // is computed as an int further on.
        if (!(i1 > 0 && i2 > 0 && i3 > 0 && i4 >= 0 && i5 >= 0 && i6 >= 0 && (i7 == 0 || i7 == 1) &&
              i1 < 2147483647))
          return false;
        // The counts size the tables below: each must fit what follows in
        // the file (one value or card per item; without division rows one
        // position card per layer boundary), and the layer table the memory.
        if (!KavIO::countFits(f, "NO_BASE_MAT", i2) || !KavIO::countFits(f, "NO_LAYER_DATA", i3) ||
            !KavIO::countFits(f, "NO_Z_DATA", i4) || !KavIO::countFits(f, "NO_SURFS", i6))
          return false;
        if (i4 == 0) return KavIO::countFits(f, "NO_LAYERS", int64_t{i1} + 1);
        return layer_table_fits(i1, i2);
      },
      &i1, &i2, &i3, &i4, &i5, &i6, &i7, &r1, &r2);
  const int no_layer_data = i3, no_z_data = i4, coord_id = i5;
  no_layers_2D_to_3D = i1;
  _LAYERS *l = CALLOC_T<_LAYERS>(1, "layers");
  layers = l;
  l->NO_LAYERS = i1;
  l->NO_BASE_MAT = i2;
  l->NO_SURFS = i6;
  l->EX_DIREC = i7;
  l->PITCH = r1;
  l->ROTOR_PITCH = r2;
  const unsigned long n_layers = static_cast<unsigned long>(l->NO_LAYERS);
  const unsigned long n_base = static_cast<unsigned long>(l->NO_BASE_MAT);
  const unsigned long n_surfs = static_cast<unsigned long>(l->NO_SURFS);
  l->base_material_IDs = int_allocate(n_base, "layers->base_material_IDs");
  l->z_coordinates = real_allocate(n_layers + 1, "layers->z_coordinates");
  l->material_IDs = static_cast<int **>(CALLOC(n_layers, sizeof(int *), "layers->material_IDs"));
  for (unsigned long i = 0; i < n_layers; i++) l->material_IDs[i] = int_allocate(n_base, " *(layers->material_IDs +i)");
  l->surface_base_mat_nos = int_allocate(n_surfs, "layers->surface_base_mat_nos");
  l->surface_mat_nos = int_allocate(n_surfs, "layers->surface_mat_nos");
  l->surface_layer_mat_nos = int_allocate(n_surfs, "layers->surface_layer_mat_nos");
  l->twist = int_allocate(n_layers + 1, "layers->twist");
  l->COORD = coordinate_pointer(coord_id);
  // The bottom boundary has none below it to turn against. Neither position reader writes this
  // entry.
  l->twist[0] = -1;

  if (no_z_data == 0)
    read_positions(f, l);
  else
    read_division_rows(f, l, no_z_data);

  int *base = l->base_material_IDs;
  const int nb = l->NO_BASE_MAT;
  KavIO::readNInputsFile(
      f, "*  BASE_MAT_IDS *\n", "%d",
      [base, nb] {
        for (int i = 0; i < nb; i++)
          if (base[i] <= 0) return false;
        return true;
      },
      nb, base, 0);
  // Every layer starts with the materials of the 2-D mesh; the records below overwrite only the
  // layers they name, and where records overlap the later one wins.
  for (int layer = 0; layer < l->NO_LAYERS; layer++)
    for (int i = 0; i < nb; i++) l->material_IDs[layer][i] = base[i];

  // Layer materials: LAYER_FROM below 1 counts from layer 1 and TO above
  // NO_LAYERS up to the last layer, but a record must name at least one
  // existing layer.
  const int n_layers_int = l->NO_LAYERS;
  for (int r = 0; r < no_layer_data; r++) {
    const int total = nb + 2;
    int from = 0, to = 0;
    KavIO::readNInputsFile(
        f, r == 0 ? "*  LAYER_FROM * TO *  MAT_IDS *\n" : "", "%d", [&] { return from <= n_layers_int; }, total, 0,
        from, 10, 12);
    KavIO::readNInputsFile(
        f, "", "%d", [&] { return to >= from && to >= 1; }, total, 1, to, 10, 12);
    // With 5 layers, a record from -2 to 9 becomes 1 to 5. The two checks above guarantee first <=
    // last, so the row index is in range.
    const int first = from < 1 ? 1 : from;
    const int last = to > n_layers_int ? n_layers_int : to;
    // The materials are read straight into the row of the first layer, which then serves as the
    // source for the other layers of the record.
    int *row = l->material_IDs[first - 1];
    for (int i = 0; i < nb; i++) {
      int value = 0;
      KavIO::readNInputsFile(
          f, "", "%d", [&] { return value >= 0; }, total, 2 + i, value, 10, 12);
      row[i] = value;
    }
    for (int layer = first + 1; layer <= last; layer++)
      for (int i = 0; i < nb; i++) l->material_IDs[layer - 1][i] = row[i];
  }

  const int top = l->NO_LAYERS + 1;
  for (int s = 0; s < l->NO_SURFS; s++) {
    // The sign carries the node order, so 0 is refused and the size may reach NO_LAYERS + 1, the
    // top boundary.
    KavIO::readInputFile(
        f, s == 0 ? "*  BASE_MAT_ID * MAT_ID * LAYER_POSITION *\n" : "", "%d %d %d",
        [top] { return i1 > 0 && i2 > 0 && i3 != 0 && i3 >= -top && i3 <= top; }, &i1, &i2, &i3);
    l->surface_base_mat_nos[s] = i1;
    l->surface_mat_nos[s] = i2;
    l->surface_layer_mat_nos[s] = i3;
  }
  text_file_read_end(f);
  ffile_close(f);
}

// The rows go before the table that holds their pointers, and the record goes last because
// NO_LAYERS is read from it. COORD comes from coordinate_pointer and is not released here.
void free_layers() {
  _LAYERS *l = layers;
  if (l == nullptr) return;
  FREE(&l->base_material_IDs, "layers->base_material_IDs");
  FREE(&l->z_coordinates, "layers->z_coordinates");
  if (l->material_IDs != nullptr)
    for (int i = 0; i < l->NO_LAYERS; i++) FREE(&l->material_IDs[i], " *(layers->material_IDs +i)");
  FREE(&l->material_IDs, "layers->material_IDs");
  FREE(&l->surface_base_mat_nos, "layers->surface_base_mat_nos");
  FREE(&l->surface_mat_nos, "layers->surface_mat_nos");
  FREE(&l->surface_layer_mat_nos, "layers->surface_layer_mat_nos");
  FREE(&l->twist, "layers->twist");
  FREE(&layers, "layers");
}
