/*
 * Sweeps a plane mesh of points, lines, triangles and quadrilaterals into layers of
 * higher-dimensional elements and writes the result as text. read_2D_data fills the element list,
 * the sorted node array, metres_per_unit and max_grid_no, on which the later steps depend;
 * set_layer_offset then turns max_grid_no into the numbering step between node layers. For each
 * node layer set_layer_state stores angles and heights in geometry_2D and coordinate_in_3D reads
 * them back, so they must run in that order. Plane elements are written first, then the swept
 * ones. The mesh lives in file-level variables, so extrusions must not overlap.
 */
#include "meshgen/translate_2D_to_3D.h"

#include "core/vector.h"

#include <strings.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>

#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "mesh_io/mesh_file_type.h"
#include "mesh_io/mesh_text.h"
#include "mesh_io/read_VUZAV_geom_data.h"
#include "meshgen/layers.h"
#include "formats/vuzav_writer.h"

int max_grid_no = 0;
int max_grid_no0 = 0;
int element_no = 0;

namespace {

constexpr long MAX_RECORDS = 100000000L;

// The 2-D mesh of the current call.
_BLOCKED_ARRAY_LIST *conc_records = nullptr;  // element records
// These two pools hold the node numbers and node pointers of the elements; a _CONC_DATA_2D only
// points into them, so the three pools are released together.
_BLOCKED_ARRAY_LIST *node_nos_array = nullptr;
_BLOCKED_ARRAY_LIST *conc_node_list = nullptr;
_CONC_DATA_2D *conc_head = nullptr, *conc_tail = nullptr;
_NODE *nodes_2D = nullptr;
int no_nodes_2D = 0;

struct PlaneNodeRecord {
  int number;
  double x, y, z;
};

// Metres in one unit of the mesh-input card: UNIT 1 gives 0.001, UNIT 2 gives 1.0e-6, and other
// values count as metres.
double card_unit_factor() {
  if (input_mesh_file_type.UNIT == 1) return 0.001;
  if (input_mesh_file_type.UNIT == 2) return 1.0e-6;
  return 1.0;
}

void create_pools() {
  if (conc_records == nullptr) conc_records = create_blocked_array_list(sizeof(_CONC_DATA_2D));
  if (node_nos_array == nullptr) node_nos_array = create_blocked_array_list(sizeof(int));
  if (conc_node_list == nullptr) conc_node_list = create_blocked_array_list(sizeof(_NODE *));
}

// Also ends the life of the node array that read_2D_data handed out, because nodes_2D is that same
// array. Callers must neither free it nor use it afterwards.
void release_2D_mesh() {
  free_blocked_array_list(&conc_records);
  free_blocked_array_list(&node_nos_array);
  free_blocked_array_list(&conc_node_list);
  conc_head = conc_tail = nullptr;
  FREE(&nodes_2D, "nodes");
  no_nodes_2D = 0;
}

// The last two digits of code are the node count, so 203 reserves three numbers and three
// pointers. The arrays are left for the caller to fill. The element goes to the tail, so a loop
// already walking the list still reaches it.
_CONC_DATA_2D *append_element(int number, int code, int material) {
  const int n = code % 100;
  _CONC_DATA_2D *e = static_cast<_CONC_DATA_2D *>(get_element_from_blocked_array(conc_records, 1));
  e->number = number;
  e->code = code;
  e->mat_id = material;
  if (n > 0) {
    e->node_nos = static_cast<int *>(get_element_from_blocked_array(node_nos_array, n));
    e->nodes = static_cast<_NODE **>(get_element_from_blocked_array(conc_node_list, n));
  }
  if (conc_tail == nullptr)
    conc_head = e;
  else
    conc_tail->next = e;
  conc_tail = e;
  return e;
}

// Callers count on this not returning: in write_3D_element the node array and the code would
// otherwise be used unset.
[[noreturn]] void not_allowable(const _CONC_DATA_2D *e) {
  error_message("*** Element No.%d, type %d is not allowable. ***\n", e->number, e->code);
  error_message("Job is stopped. \n");
  EXIT(1);
}

int next_element_number() {
  // The limit is tested before the increment, since stepping past INT_MAX would be signed
  // overflow.
  if (element_no == INT_MAX) {
    error_message("**** Element numbers of the extruded mesh exceed %d ****\n", INT_MAX);
    EXIT(1);
  }
  return ++element_no;
}

int geometry_kind() { return geometry_2D.GEOMETRY; }

// Node and element layers.
struct Layering {
  int f = 0;  // node layers
  int n = 0;  // element layers
  bool closed = false;
};

// An open stack has one more node layer than element layers. A closed ring has equal numbers,
// because its last element layer ends on node layer 0.
Layering layering() {
  Layering L;
  const int g = geometry_kind();
  if (g == 1 || g == 2) {
    L.f = 2;
    L.n = 1;
  } else if (g == 3) {
    // The 0.1 absorbs rounding: for a twelfth of a turn the quotient may come out just below 12,
    // and with 0.1 added it still floors to 12. NO_LAYERS of 0 or 12 then closes the ring, while 5
    // gives 5 element layers between 6 node layers.
    const double steps = std::floor(2.0 * std::numbers::pi / geometry_2D.DELTA_THETA + 0.1);
    // Clamped while still a double, because converting a value beyond the int range is undefined.
    const int s = steps > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(steps);
    if (geometry_2D.NO_LAYERS == 0 || geometry_2D.NO_LAYERS == s) {
      L.f = L.n = s;
      L.closed = true;
    } else {
      L.n = geometry_2D.NO_LAYERS;
      L.f = L.n + 1;
    }
  } else if (g == 4) {
    if (layers == nullptr) {
      error_message("**** The layered model has not been read ****\n");
      EXIT(1);
    }
    L.n = layers->NO_LAYERS;
    L.f = L.n + 1;
  }
  // A closed ring of fewer than three layers has flat elements.
  if (L.n < 1 || (L.closed && L.n < 3)) {
    error_message("**** GEOMETRY %d with NO_LAYERS %d gives no usable element layer ****\n", g, geometry_2D.NO_LAYERS);
    EXIT(1);
  }
  return L;
}

// Sets the node offset of a layer from the largest 2-D node number and
// checks that every node copy's number fits.
void set_layer_offset(int node_layers) {
  const int64_t largest = max_grid_no;
  // Rounds to a multiple of 1000 strictly above the largest number, so copies in different layers
  // cannot share a number: 2345 gives 3000, and 1000 gives 2000. With four node layers the highest
  // copy of 2345 is 3 * 3000 + 2345 = 11345. The 64-bit type keeps the limit test itself from
  // overflowing.
  const int64_t offset = (largest / 1000) * 1000 + 1000;
  const int64_t top = (node_layers - 1) * offset + largest;
  if (offset > INT_MAX || top > INT_MAX) {
    error_message("**** Node numbers of the extruded mesh exceed %d: %d node layers with the layer offset %lld ****\n",
                  INT_MAX, node_layers, static_cast<long long>(offset));
    EXIT(1);
  }
  max_grid_no = static_cast<int>(offset);
  // Kept separately because the next read_2D_data overwrites max_grid_no, while
  // translate_nodes_2D_to_3D still needs this step to number its nodes alike.
  max_grid_no0 = max_grid_no;
}

double metres_per_unit = 1.0;  // of the coordinates written (the card's unit)

// The state of node layer k: offsets, angles and the twist turn.
void set_layer_state(int k, int model) {
  _GEOMETRY_2D &g = geometry_2D;
  // Converts heights from metres to the unit written: with UNIT 1, 0.05 becomes 50. The twist
  // angles below use the unscaled height, which must be in the same unit as the pitch.
  const double F = 1.0 / metres_per_unit;
  switch (g.GEOMETRY) {
    case 1: {
      const double zk = k * g.DELTA_Z;
      if (g.PITCH != 0.0) {
        // One full turn per PITCH of height: with PITCH 0.4 the layer at 0.1 is turned by a
        // quarter, which takes the point (1, 0) to (0, 1).
        const double a = 2.0 * std::numbers::pi * zk / g.PITCH;
        g.pitch_cos = std::cos(a);
        g.pitch_sin = std::sin(a);
      }
      g.layer_position = zk * F;
      break;
    }
    case 2:
    case 3:
      // GEOMETRY 2 puts its two node layers at minus and plus half of DELTA_THETA, so the input
      // plane lies in the middle of the element. GEOMETRY 3 starts at angle 0.
      g.layer_angle = (g.GEOMETRY == 2 ? k - 0.5 : k) * g.DELTA_THETA;
      g.layer_cos = std::cos(g.layer_angle);
      g.layer_sin = std::sin(g.layer_angle);
      break;
    case 4:
      if (layers->EX_DIREC == 1) {
        // Here z_coordinates holds angles in degrees, which coordinate_in_3D converts to radians,
        // so the length factor is not applied.
        g.layer_position = layers->z_coordinates[k];
      } else {
        const double zk = layers->z_coordinates[k];
        const double P = model == 0 ? layers->PITCH : layers->ROTOR_PITCH;
        // A layer without the twist flag keeps the pitch_cos and pitch_sin of the layer before it,
        // so the layers have to be set in ascending order.
        if (layers->twist[k] == 1 && P != 0.0) {
          const double a = 2.0 * std::numbers::pi * zk / P;
          g.pitch_cos = std::cos(a);
          g.pitch_sin = std::sin(a);
        }
        g.layer_position = zk * F;
      }
      break;
  }
}

void orient(_CONC_DATA_2D *e, bool rotation) {
  const int last = e->code % 100 - 1;
  const _NODE *n0 = e->nodes[0], *n1 = e->nodes[1], *nl = e->nodes[last];
  const double a[3] = {n1->x - n0->x, n1->y - n0->y, n1->z - n0->z};
  const double b[3] = {nl->x - n0->x, nl->y - n0->y, nl->z - n0->z};
  // The component of the corner's cross product along the sweep: y for a rotation, whose mesh lies
  // in the x-z plane, otherwise z. Corners (0,0), (0,1), (1,0) in x-y give 0 * 0 - 1 * 1 = -1 and
  // are reversed; a zero result is left alone.
  const double normal = rotation ? a[2] * b[0] - a[0] * b[2] : a[0] * b[1] - a[1] * b[0];
  if (normal >= 0.0) return;
  // Reverses the direction round the element while corner 0 stays: 0, 1, 2, 3 becomes 0, 3, 2, 1.
  // Numbers and pointers must move together, since the axis tests use the pointers and the writers
  // the numbers.
  std::swap(e->node_nos[1], e->node_nos[last]);
  std::swap(e->nodes[1], e->nodes[last]);
}

void write_node_block(FILE *fp, int node_layers, int model, int offset) {
  // Starts without twist; layers that set no turn of their own would otherwise inherit the one
  // left by an earlier extrusion.
  geometry_2D.pitch_cos = 1.0;
  geometry_2D.pitch_sin = 0.0;
  const bool rotation = rotation_kind() != 0;
  VUZAV_write_GRID_header(fp);
  for (int k = 0; k < node_layers; k++) {
    set_layer_state(k, model);
    for (int i = 0; i < no_nodes_2D; i++) {
      const _NODE *n = &nodes_2D[i];
      // Turning does not move a node on the axis, so it is written once, under its plane number.
      // Elements that refer to it must therefore add no layer offset.
      if (rotation && k > 0 && node_on_rotation_axis(n)) continue;
      const double p[3] = {n->x, n->y, n->z};
      double q[3];
      coordinate_in_3D(p, q, model);
      VUZAV_write_GRID(fp, n->number + k * offset, q);
    }
  }
  VUZAV_write_terminator(fp);
}

// B and T are the number offsets of the two node layers that bound the element layer. A point
// sweeps to a line, a line to a quadrilateral, a triangle to a wedge and a quadrilateral to a
// hexahedron.
void write_3D_element(FILE *fp, const _CONC_DATA_2D *e, int B, int T, int material) {
  const int *N = e->node_nos;
  int nodes[8];
  int code = 0;
  switch (e->code) {
    case 101:
      code = 102;
      nodes[0] = N[0] + B, nodes[1] = N[0] + T;
      break;
    case 102:
      code = 204;
      nodes[0] = N[0] + B, nodes[1] = N[1] + B, nodes[2] = N[1] + T, nodes[3] = N[0] + T;
      break;
    case 203:
      code = 306;
      for (int a = 0; a < 3; a++) nodes[a] = N[a] + B, nodes[3 + a] = N[a] + T;
      break;
    case 204:
      code = 308;
      for (int a = 0; a < 4; a++) nodes[a] = N[a] + B, nodes[4 + a] = N[a] + T;
      break;
    default:
      not_allowable(e);
  }
  VUZAV_write_CONC(fp, next_element_number(), code, nodes, material);
}

// Index of the element's material among the base materials; -1 when absent.
int base_index(int material) {
  for (int i = 0; i < layers->NO_BASE_MAT; i++)
    if (layers->base_material_IDs[i] == material) return i;
  return -1;
}

// Places copies of plane elements on chosen node layers as surface elements. It adds no nodes,
// only references to copies that write_node_block has written.
void write_surface_copies(FILE *fp, int offset) {
  const bool axis_kept = layers->EX_DIREC == 1;
  for (int s = 0; s < layers->NO_SURFS; s++) {
    // The magnitude is a one-based node layer and the sign the facing. With offset 1000, -3
    // selects node layer 2, so O is 2000 and triangle 1, 2, 3 is written as 2003, 2002, 2001. A
    // line keeps its node order for either sign.
    const int position = layers->surface_layer_mat_nos[s];
    const int boundary = position < 0 ? -position : position;
    const int O = (boundary - 1) * offset;
    for (_CONC_DATA_2D *e = conc_head; e != nullptr; e = e->next) {
      if (e->number == 0 || e->mat_id != layers->surface_base_mat_nos[s]) continue;
      const int n = e->code % 100;
      if (e->code != 102 && e->code != 203 && e->code != 204) continue;
      int nodes[4];
      for (int a = 0; a < n; a++) {
        const int from = (e->code != 102 && position < 0) ? n - 1 - a : a;
        nodes[a] = e->node_nos[from] + ((axis_kept && node_on_rotation_axis(e->nodes[from])) ? 0 : O);
      }
      VUZAV_write_CONC(fp, next_element_number(), e->code, nodes, layers->surface_mat_nos[s]);
    }
  }
}

std::string with_extension(const char *name) {
  std::string s = name;
  if (pre_mesh_file == 12) s += input_mesh_file_type.extension;
  return s;
}

}  // namespace

_CONC_DATA_2D *first_2D_element() { return conc_head; }

int rotation_kind() {
  const int g = geometry_kind();
  return (g == 2 || g == 3 || (g == 4 && layers != nullptr && layers->EX_DIREC == 1)) ? 1 : 0;
}

int node_on_rotation_axis(const _NODE *node) {
  // Only x is tested, as a rotated mesh lies in the x-z plane. Scaling to metres makes the
  // tolerance mean the same length whatever the card's unit.
  return std::fabs(node->x * metres_per_unit) < distance_for_judgement ? 1 : 0;
}

void read_2D_data(const char *name, _NODE **out_nodes, int *out_no_nodes, int *max_element_no) {
  release_2D_mesh();
  create_pools();
  metres_per_unit = card_unit_factor();
  _FFILE *file = ffile_create(name, FFILE_TEXT);
  ffile_open(file, "r");
  _MESH_TEXT t;
  mesh_text_begin(&t, file);
  double factor = 1.0;
  // Set by a header such as "GRID," and not cleared again, so it also applies to the blocks that
  // follow.
  int comma = 0;
  // Nodes gather in this growing buffer first. Pointers to nodes are taken only from the final
  // sorted array, because growing and sorting both move entries.
  PlaneNodeRecord *records = nullptr;
  long no_records = 0, capacity = 0;
  int largest_element = 0;
  bool any_element = false;
  auto separator = [&] {
    if (comma) mesh_text_separator(&t);
  };
  auto stream_int = [&] {
    const int v = mesh_text_stream_int(&t);
    separator();
    return v;
  };
  char word[16];
  // Lines without a word are skipped wherever they stand.
  while (mesh_text_next_line(&t)) {
    if (!mesh_text_peek_word(&t, word, sizeof(word))) continue;
    if (mesh_keyword(word, "UNIT")) {
      mesh_text_skip_word(&t);
      char unit[8];
      // The factor is 0.001 when the card's unit is the metre, 1 for UNIT 1 and 1000 for UNIT 2.
      // It acts only on nodes read after this line.
      if (mesh_text_peek_word(&t, unit, sizeof(unit)) && strncasecmp(unit, "MM", 2) == 0)
        factor = 0.001 / metres_per_unit;
    } else if (mesh_keyword(word, "GRID")) {
      if (strncasecmp(word, "GRID,", 5) == 0) comma = 1;
      for (long count = 0; count < MAX_RECORDS;) {
        if (!mesh_text_next_line(&t)) break;
        if (mesh_text_at_line_end(&t)) continue;
        const int number = mesh_text_int(&t);
        if (number == -1) break;
        if (number < 1) mesh_text_error(&t, "Invalid node number");
        separator();
        const double x = mesh_text_real(&t);
        separator();
        const double y = mesh_text_real(&t);
        separator();
        const double z = mesh_text_real(&t);
        if (no_records == capacity) {
          capacity = capacity ? 2 * capacity : 1024;
          records = static_cast<PlaneNodeRecord *>(REALLOC(records, sizeof(PlaneNodeRecord) * capacity, "2D node records"));
        }
        records[no_records++] = {number, x * factor, y * factor, z * factor};
        count++;
      }
    } else if (mesh_keyword(word, "CONC")) {
      if (strncasecmp(word, "CONC,", 5) == 0) comma = 1;
      for (long count = 0; count < MAX_RECORDS;) {
        if (!mesh_text_next_line(&t)) break;
        if (mesh_text_at_line_end(&t)) continue;
        const int number = mesh_text_int(&t);
        if (number == -1) break;
        separator();
        const int code = stream_int();
        const int material = stream_int();
        if (code < 0) mesh_text_error(&t, "Invalid element type code");
        _CONC_DATA_2D *e = append_element(number, code, material);
        // Only numbers are stored here; the pointers are resolved once the whole file is read, so
        // a CONC block may stand before the GRID block it uses.
        for (int a = 0; a < code % 100; a++) e->node_nos[a] = stream_int();
        if (!any_element || number > largest_element) largest_element = number;
        any_element = true;
        count++;
      }
    }
  }
  mesh_text_end(&t);
  ffile_close(file);

  const int n = static_cast<int>(no_records);
  _NODE *list = static_cast<_NODE *>(CALLOC(n, sizeof(_NODE), "nodes"));
  for (int i = 0; i < n; i++) {
    list[i].number = records[i].number;
    list[i].x = records[i].x;
    list[i].y = records[i].y;
    list[i].z = records[i].z;
  }
  FREE(&records, "2D node records");
  sort_nodes_of_file(list, n, nullptr, file->name);
  for (_CONC_DATA_2D *e = conc_head; e != nullptr; e = e->next)
    for (int a = 0; a < e->code % 100; a++) {
      e->nodes[a] = lookup_node(list, n, e->node_nos[a]);
      if (e->nodes[a] == nullptr) {
        error_message("**** Node %d is not found for element No. %d in translate_2D_to_3D ****\n", e->node_nos[a],
                      e->number);
        EXIT(1);
      }
    }
  FREE(&file->name, "ffile->name");
  FREE(&file, "ffile");
  nodes_2D = list;
  no_nodes_2D = n;
  // Relies on the sort, which leaves the largest number in the last entry.
  max_grid_no = n > 0 ? list[n - 1].number : 0;
  *out_nodes = list;
  *out_no_nodes = n;
  *max_element_no = largest_element;
}

void coordinate_in_3D(const double *p2D, double *p3D, int model) {
  (void)model;
  // The result belongs to the layer passed last to set_layer_state, so that call must come first.
  const _GEOMETRY_2D &g = geometry_2D;
  const double x = p2D[0], y = p2D[1], z = p2D[2];
  const double c = g.pitch_cos, s = g.pitch_sin;
  switch (g.GEOMETRY) {
    case 1:
      p3D[0] = x * c - y * s;
      p3D[1] = x * s + y * c;
      p3D[2] = z + g.layer_position;
      return;
    case 2:
    case 3:
      // The distance from the axis is x alone, so y of the plane point is dropped.
      p3D[0] = x * g.layer_cos;
      p3D[1] = x * g.layer_sin;
      p3D[2] = z;
      return;
    case 4: {
      double local[3];
      if (layers->EX_DIREC == 1) {
        const double a = std::numbers::pi * g.layer_position / 180.0;
        local[0] = x * std::cos(a);
        local[1] = x * std::sin(a);
        local[2] = z;
      } else {
        local[0] = x * c - y * s;
        local[1] = x * s + y * c;
        local[2] = z + g.layer_position;
      }
      // The system of the model, Cartesian, with its origin in the unit written.
      _COORDINATE frame = *layers->COORD;
      // Changes a copy, because the origin is rescaled from metres for each node; dividing
      // layers->COORD itself would compound the scaling.
      frame.type = 1;
      for (int d = 0; d < 3; d++) frame.origin[d] /= metres_per_unit;
      global_position(&frame, local, p3D);
      return;
    }
    default:
      p3D[0] = x, p3D[1] = y, p3D[2] = z;
  }
}

void translate_2D_to_3D(const char *name2D, const char *name3D, int model) {
  const std::string in = with_extension(name2D), out = with_extension(name3D);
  _NODE *list = nullptr;
  int n_nodes = 0, max_element = 0;
  read_2D_data(in.c_str(), &list, &n_nodes, &max_element);
  const Layering L = layering();
  // Must follow read_2D_data, which supplies the largest node number, and precede the reading of
  // offset below.
  set_layer_offset(L.f);
  element_no = 0;
  const int offset = max_grid_no;
  const bool rotation = rotation_kind() != 0;

  _FFILE *file = ffile_create(out.c_str(), FFILE_TEXT);
  FILE *fp = ffile_open(file, "w");
  write_node_block(fp, L.f, model, offset);

  VUZAV_write_CONC_header(fp);
  for (_CONC_DATA_2D *e = conc_head; e != nullptr; e = e->next) {
    // Oriented before the split, so that both triangles inherit the direction. A triangle appended
    // by the split is reached later in this same loop and is written by it.
    if (e->code == 203 || e->code == 204) orient(e, rotation);
    if (rotation) divide_quadrilateral_on_axis(&max_element, e);
    VUZAV_write_CONC(fp, e->number, e->code, e->node_nos, e->mat_id);
  }
  // Taken only after the loop, because each split raises max_element and the swept elements must
  // be numbered beyond it.
  element_no = max_element;

  const bool layered = geometry_kind() == 4;
  for (int m = 0; m < L.n; m++) {
    const int B = m * offset;
    // In a closed ring of 12 layers the last one, m = 11, runs from node layer 11 back to node
    // layer 0, since no node layer 12 is written.
    const int T = (L.closed && m == L.n - 1) ? 0 : (m + 1) * offset;
    for (_CONC_DATA_2D *e = conc_head; e != nullptr; e = e->next) {
      int material = e->mat_id;
      if (layered) {
        const int index = base_index(e->mat_id);
        if (index < 0) continue;
        // The layer decides the material: the base material only selects the column. An entry of 0
        // leaves this element out of the layer.
        material = layers->material_IDs[m][index];
      }
      if (material == 0) continue;
      // Tried before the ordinary rule, which would refer to layer copies of axis nodes that were
      // never written.
      if (element_contacting_z_axis(fp, e, B, T, material)) continue;
      // A point on the axis sweeps nothing.
      if (rotation && e->code == 101 && node_on_rotation_axis(e->nodes[0])) continue;
      write_3D_element(fp, e, B, T, material);
    }
  }
  if (layered) write_surface_copies(fp, offset);
  VUZAV_write_terminator(fp);
  ffile_close(file);
  FREE(&file->name, "ffile->name");
  FREE(&file, "ffile");
  release_2D_mesh();
}

void translate_nodes_2D_to_3D(const char *name2D, const char *name3D) {
  const std::string in = with_extension(name2D), out = with_extension(name3D);
  _NODE *list = nullptr;
  int n_nodes = 0, max_element = 0;
  read_2D_data(in.c_str(), &list, &n_nodes, &max_element);
  // The deformed nodes take the numbers of the mesh nodes they move.
  if (max_grid_no0 < 1 || max_grid_no >= max_grid_no0) {
    error_message("**** Node %d of %s is not a node of the extruded mesh ****\n", max_grid_no, in.c_str());
    EXIT(1);
  }
  const Layering L = layering();
  const int64_t top = int64_t{L.f - 1} * max_grid_no0 + max_grid_no;
  if (top > INT_MAX) {
    error_message("**** Node numbers of the extruded mesh exceed %d ****\n", INT_MAX);
    EXIT(1);
  }
  _FFILE *file = ffile_create(out.c_str(), FFILE_TEXT);
  FILE *fp = ffile_open(file, "w");
  write_node_block(fp, L.f, 0, max_grid_no0);
  VUZAV_write_CONC_header(fp);
  ffile_close(file);
  FREE(&file->name, "ffile->name");
  FREE(&file, "ffile");
  release_2D_mesh();
}

// ---- elements on the rotation axis ------------------------------------------------

void divide_quadrilateral_on_axis(int *max_element_no, _CONC_DATA_2D *e) {
  if (e->code != 204) return;
  int i = -1;
  for (int a = 0; a < 4 && i < 0; a++)
    if (node_on_rotation_axis(e->nodes[a])) i = a;
  if (i < 0) return;
  // With an edge on the axis no split is needed, because element_contacting_z_axis sweeps such a
  // quadrilateral into a wedge.
  if (node_on_rotation_axis(e->nodes[(i + 1) % 4]) || node_on_rotation_axis(e->nodes[(i + 3) % 4])) return;
  auto position = [e](int a, double *p) {
    const _NODE *n = e->nodes[a % 4];
    p[0] = n->x, p[1] = n->y, p[2] = n->z;
  };
  double p0[3], p1[3], p2[3], p3[3];
  position(i, p0), position(i + 1, p1), position(i + 2, p2), position(i + 3, p3);
  const double d1 = point_distance(p0, p2), d2 = point_distance(p1, p3);
  int keep[3], made[3];
  // Cuts along the shorter diagonal, and on a tie along the one from the axis corner. That cut
  // leaves both triangles touching the axis; the other leaves only the kept one touching at corner
  // i.
  if (d1 <= d2) {
    const int k[3] = {i, i + 1, i + 2}, m[3] = {i, i + 2, i + 3};
    for (int a = 0; a < 3; a++) keep[a] = k[a] % 4, made[a] = m[a] % 4;
  } else {
    const int k[3] = {i, i + 1, i + 3}, m[3] = {i + 1, i + 2, i + 3};
    for (int a = 0; a < 3; a++) keep[a] = k[a] % 4, made[a] = m[a] % 4;
  }
  if (*max_element_no == INT_MAX) {
    error_message("**** Element numbers of the extruded mesh exceed %d ****\n", INT_MAX);
    EXIT(1);
  }
  // The new triangle must be filled before e is overwritten, as it takes its corners from e.
  _CONC_DATA_2D *t = append_element(++*max_element_no, 203, e->mat_id);
  for (int a = 0; a < 3; a++) t->node_nos[a] = e->node_nos[made[a]], t->nodes[a] = e->nodes[made[a]];
  int nos[3];
  _NODE *ptr[3];
  // Goes through copies because the corners can wrap round. With i = 3 and the cut from the axis
  // corner, 3, 0, 1 are kept, and writing slot 0 directly would lose the old corner 0 that slot 1
  // needs.
  for (int a = 0; a < 3; a++) nos[a] = e->node_nos[keep[a]], ptr[a] = e->nodes[keep[a]];
  for (int a = 0; a < 3; a++) e->node_nos[a] = nos[a], e->nodes[a] = ptr[a];
  e->code = 203;
}

int element_contacting_z_axis(FILE *out, _CONC_DATA_2D *e, int B, int T, int material) {
  if (!rotation_kind()) return 0;
  if (e->code != 102 && e->code != 203 && e->code != 204) return 0;
  const int n = e->code % 100;
  int i = -1, on_axis = 0;
  for (int a = 0; a < n; a++)
    if (node_on_rotation_axis(e->nodes[a])) {
      if (i < 0) i = a;
      on_axis++;
    }
  if (i < 0) return 0;
  const int *N = e->node_nos;
  int nodes[6];
  int code = 0;
  if (e->code == 102) {
    if (on_axis == 2) return 1;  // a line on the axis sweeps nothing
    // The ordinary quadrilateral with its two coinciding axis nodes merged. Both branches keep its
    // direction round, which is why the second one lists the T copy before the B copy.
    code = 203;
    if (i == 0)
      nodes[0] = N[0], nodes[1] = N[1] + B, nodes[2] = N[1] + T;
    else
      nodes[0] = N[1], nodes[1] = N[0] + T, nodes[2] = N[0] + B;
  } else {
    // Three or more corners on the axis leave an element without area.
    if (on_axis > 2) not_allowable(e);
    int j = -1;
    for (int b = i + 1; b < n && j < 0; b++)
      if (node_on_rotation_axis(e->nodes[b])) j = b;
    if (j >= 0) {
      // a and b are the axis corners in the element's circular order, p the corner before a and q
      // the one after b. Corners 0 and 3 of a quadrilateral are neighbours across the wrap, giving
      // a = 3, b = 0, p = 2, q = 1. Opposite corners share no edge and stop the job.
      int a = 0, b = 0;
      if (i == 0 && j == n - 1)
        a = n - 1, b = 0;
      else if (j == i + 1)
        a = i, b = j;
      else
        not_allowable(e);
      const int p = (a + n - 1) % n, q = (b + 1) % n;
      if (n == 3) {
        // In a triangle p and q are the same corner, so two axis nodes and two copies of that
        // corner make a tetrahedron.
        code = 304;
        nodes[0] = N[a], nodes[1] = N[p] + B, nodes[2] = N[p] + T, nodes[3] = N[b];
      } else {
        code = 306;
        // The end faces of the wedge are the triangles swept at a and at b, and the edge from a to
        // b lies on the axis.
        nodes[0] = N[a], nodes[1] = N[p] + B, nodes[2] = N[p] + T;
        nodes[3] = N[b], nodes[4] = N[q] + B, nodes[5] = N[q] + T;
      }
    } else {
      // divide_quadrilateral_on_axis has to run first, since a quadrilateral with a single axis
      // corner has no swept shape here.
      if (n == 4) {
        error_message(
            "*** Element No.%d, type %d is not allowable. The element contacting to the axis in one point.***\n",
            e->number, e->code);
        error_message("Job is stopped. \n");
        EXIT(1);
      }
      const int next = (i + 1) % 3, previous = (i + 2) % 3;
      code = 306;
      // The axis node fills both slot 0 and slot 3, so the wedge keeps six entries with only five
      // distinct nodes.
      nodes[0] = N[i], nodes[1] = N[next] + B, nodes[2] = N[previous] + B;
      nodes[3] = N[i], nodes[4] = N[next] + T, nodes[5] = N[previous] + T;
    }
  }
  VUZAV_write_CONC(out, next_element_number(), code, nodes, material);
  return 1;
}
