/*
 * Turns a universal-format mesh, and for post files its nodal forces, into a file for Actran,
 * either as the flat section at z = 0 or as the full 3-D model completed by its mirror image
 * across that plane. A first scan collects counts, highest numbers and coordinates into the
 * globals below; the writers then rewind the input and stream it to the output, looking nodes up
 * in that collected data. The scan must therefore succeed before anything is written. The globals
 * hold one conversion at a time, so conversions cannot run in parallel. Reading stops at the first
 * error, which is the one reported.
 */
#include "meshgen/acoustic_export.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/allocate.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "mesh/meshed_model.h"
#include "meshgen/converter_input.h"
#include "meshgen/free_format.h"
#include "meshgen/mesh_converters.h"
#include "formats/ideas_post.h"
#include "formats/output_file_type.h"
#include "formats/vuzav_post.h"

// The highest labels found by the scan; mirrored nodes and elements are numbered above them.
int max_node_id = 0;
int max_element_id = 0;
int no_output_nodes = 0;
int no_output_surface_nodes = 0;
// The z of the last node read off the plane z = 0. It stays 0.0 when no node lies off it, which
// the 2-D force conversion tests before dividing.
double stator_length = 0.0;
// Nodes in file order; look them up by number through node_index, which is sorted.
_NODE *input_nodes = nullptr;
int *output_surface_node_id = nullptr;

namespace {

// Added together with the highest label to get a mirrored number: with max_node_id 2500, node 12
// becomes 12 + 2500 + 10000 = 12512.
constexpr int kMirrorOffset = 10000;
constexpr int kCountLimit = 100000000;

// Nodes on the plane belong to both halves of the mirrored model, so this tolerance decides which
// nodes get a copy and which are shared.
bool on_plane(double z) { return -1e-6 < z && z < 1e-6; }

// One convertible FE descriptor. The types are held as addresses of the type pointers, so they are
// fetched when an element is written, after convert has called the set_..._element_types
// functions.
struct Descriptor {
  int fe;
  int labels;
  // 3-D conversions: volume type, surface type, or a line element.
  _V_ELEMENT_TYPE *const *volume;
  // When this and volume are both null, the element is written as a line.
  _S_ELEMENT_TYPE *const *surface;
  // Label positions (from 1) exchanged in the mirror image.
  int swaps[2][2];
};
// Mirroring reverses the orientation of an element, and the exchanges turn it back: for 115,
// labels 1 2 3 4 5 6 7 8 become 1 4 3 2 5 8 7 6. A pair {0, 0} means no exchange.
const Descriptor descriptors[] = {
    {11, 2, nullptr, nullptr, {{1, 2}, {0, 0}}},      {21, 2, nullptr, nullptr, {{1, 2}, {0, 0}}},
    {91, 3, nullptr, &TRIANGLE_N3E3, {{2, 3}, {0, 0}}}, {94, 4, nullptr, &QUAD_N4E4, {{2, 4}, {0, 0}}},
    {95, 8, nullptr, &QUAD_N8E10, {{0, 0}, {0, 0}}},  {111, 4, &TETRA_N4E6, nullptr, {{2, 3}, {0, 0}}},
    {112, 6, &PRISM_N6E9, nullptr, {{2, 3}, {5, 6}}}, {113, 5, &PYRAMID_N5E8, nullptr, {{2, 4}, {0, 0}}},
    {115, 8, &HEXA_N8E12, nullptr, {{2, 4}, {6, 8}}}, {116, 20, &HEXA_N20E12, nullptr, {{0, 0}, {0, 0}}}};

const Descriptor *descriptor_of(int fe) {
  for (const Descriptor &d : descriptors)
    if (d.fe == fe) return &d;
  return nullptr;
}

// The lines of a universal file with their numbers; an error records the
// line and the reason.
class UniversalFile {
 public:
  UniversalFile(FILE *file, int *error) : file_(file), error_(error) {}

  // Each pass starts here; the line count returns to 0 so that errors name the right line in later
  // passes too.
  void restart() {
    rewind(file_);
    line_number_ = 0;
  }
  bool next() {
    if (!read_whole_line(file_, line_)) return false;
    while (!line_.empty() && (line_.back() == '\n' || line_.back() == '\r')) line_.pop_back();
    ++line_number_;
    return true;
  }
  const std::string &line() const { return line_; }
  // Compares the first six columns, so text after them does not matter. The same line opens and
  // closes a dataset.
  bool delimiter() const { return line_.compare(0, 6, "    -1") == 0; }
  // Keeps the first error and ignores later ones. Returns false so that callers can pass the
  // result straight on.
  bool fail(const std::string &reason) {
    if (*error_ == 0) {
      char card[MESH_CONVERTER_CARD_SIZE];
      set_mesh_converter_error(error_, 1, card, line_, line_number_, reason);
    }
    return false;
  }
  bool ok() const { return *error_ == 0; }
  bool integer(int column, int width, int *value, const std::string &what) {
    if (!fixed_int(line_, column, width, value)) return fail(what + " is not an integer");
    return true;
  }
  bool real(int column, int width, double *value, const std::string &what) {
    if (!fixed_real(line_, column, width, value)) return fail(what + " is not a number");
    return true;
  }
  // For lines that must exist: a closing delimiter here is an error, while at the start of a
  // record it is the normal end of the data.
  bool record(const std::string &what) {
    if (next() && !delimiter()) return true;
    return fail("the dataset ends inside " + what);
  }

  // The next dataset: its name (columns 1-6) or empty at the end of the file.
  std::string next_dataset() {
    while (next()) {
      if (!delimiter()) continue;
      if (!next()) return "";
      // Two delimiters in a row are the end of one dataset and the start of the next. This happens
      // when a reader stopped before the closing delimiter, as the filling loop of
      // count_output_nodes does after the last node.
      if (delimiter() && !next()) return "";
      // The leading blanks stay in the name, so callers compare with "  2411" and not "2411".
      return line_.substr(0, 6);
    }
    return "";
  }
  // Moves to the next dataset called `wanted`, passing over the others;
  // false at the end of the file or on an error.
  bool next_dataset_named(const char *wanted) {
    for (std::string name; ok() && !(name = next_dataset()).empty();) {
      if (name == wanted) return true;
      pass_over();
    }
    return false;
  }
  // Passes over the rest of a dataset up to its closing delimiter.
  void pass_over() {
    while (next() && !delimiter()) {
    }
  }

 private:
  FILE *file_;
  int *error_;
  std::string line_;
  int line_number_ = 0;
};

struct NodeRecord {
  int number;
  double xyz[3];
};

// Reads one node record (two lines); false at the closing delimiter or on error.
bool read_node(UniversalFile &u, NodeRecord *node) {
  // The closing delimiter is consumed here, so the next search starts at the following dataset.
  // False alone does not tell the end from an error; callers ask ok() for that.
  if (!u.next() || u.delimiter()) return false;
  if (!u.integer(0, 10, &node->number, "the node label")) return false;
  if (!u.record("node " + std::to_string(node->number))) return false;
  for (int k = 0; k < 3; ++k)
    if (!u.real(25 * k, 25, &node->xyz[k], "a coordinate of node " + std::to_string(node->number))) return false;
  return true;
}

// The 20 labels are room for the largest descriptor, 116; a bigger element type needs a larger
// array.
struct ElementRecord {
  int number, fe, material;
  const Descriptor *type;
  int labels[20];
};

// Reads one element record; false at the closing delimiter or on error.
bool read_element(UniversalFile &u, ElementRecord *e) {
  if (!u.next() || u.delimiter()) return false;
  if (!u.integer(0, 10, &e->number, "the element label") || !u.integer(10, 10, &e->fe, "the FE descriptor") ||
      !u.integer(30, 10, &e->material, "the material"))
    return false;
  const std::string name = "element " + std::to_string(e->number);
  e->type = descriptor_of(e->fe);
  if (e->type == nullptr) return u.fail(name + ": FE descriptor " + std::to_string(e->fe) + " is not converted");
  if (e->material < 1) return u.fail(name + " has no material number");
  // These two line elements have an extra line before their labels, which is read and passed over.
  if ((e->fe == 11 || e->fe == 21) && !u.record(name)) return false;
  for (int i = 0; i < e->type->labels; ++i) {
    // Labels stand eight to a line in fields of ten columns. A 20-node element takes three lines;
    // label i = 10 is on the second, at column 20.
    if (i % 8 == 0 && !u.record(name)) return false;
    if (!u.integer(10 * (i % 8), 10, &e->labels[i], "a node label of " + name)) return false;
  }
  return true;
}

// Node numbers of the input, sorted, with their index in input_nodes.
std::vector<std::pair<int, int>> node_index;

const _NODE *input_node(int number) {
  // Index 0 is the lowest possible, so the search lands on the entry of this number if there is
  // one. It needs node_index sorted.
  auto it = std::lower_bound(node_index.begin(), node_index.end(), std::make_pair(number, 0));
  if (it == node_index.end() || it->first != number) return nullptr;
  return &input_nodes[it->second];
}

// Runs at the start of a scan, so the arrays of the last conversion stay allocated until the next
// one.
void release_state() {
  FREE(&input_nodes, "input_nodes");
  FREE(&output_surface_node_id, "output_surface_node_id");
  node_index.clear();
}

// The element writers take the type's internal node order: the labels,
// which are in file order, are put where the writer takes them from.
void write_volume(FILE *out, int number, _V_ELEMENT_TYPE *type, const int *labels, int material) {
  int internal[32] = {0};
  const int n = VUZAV_listed_nodes(type);
  // VUZAV_nodes[k] is the position, from 1, that label k takes in the internal order: if
  // VUZAV_nodes[1] is 5, the second label goes to internal[4].
  for (int k = 0; k < n; ++k) internal[type->VUZAV_nodes[k] - 1] = labels[k];
  IDEAS_write_v_element(out, number, type, internal, material, 0.0);
}

void write_surface(FILE *out, int number, _S_ELEMENT_TYPE *type, const int *labels, int material) {
  int internal[32] = {0};
  const int n = VUZAV_listed_nodes(type);
  for (int k = 0; k < n; ++k) internal[type->VUZAV_nodes[k] - 1] = labels[k];
  IDEAS_write_s_element(out, number, type, internal, material);
}

void write_element_3D(FILE *out, int number, const Descriptor *d, int *labels, int material) {
  if (d->volume != nullptr)
    write_volume(out, number, *d->volume, labels, material);
  else if (d->surface != nullptr)
    write_surface(out, number, *d->surface, labels, material);
  else
    IDEAS_write_l_element(out, number, labels, material);
}

// Must pass before the mirror step, which dereferences the result of input_node for each label.
bool element_nodes_known(UniversalFile &u, const ElementRecord &e) {
  for (int i = 0; i < e.type->labels; ++i)
    if (input_node(e.labels[i]) == nullptr)
      return u.fail("node " + std::to_string(e.labels[i]) + " of element " + std::to_string(e.number) +
                    " is not in the node datasets");
  return true;
}

void write_header(FILE *out, int flag) {
  IDEAS_write_file_header(out, postfile_geom);
  if (flag != 0) IDEAS_write_164_2420(out);
}

// Reduces a mesh extruded along z to its section. Nodes off the plane are dropped, and 94, 112 and
// 115 elements become a line, a triangle and a quadrilateral made from their first labels; other
// elements are left out. The input must therefore list the nodes on z = 0 first in those elements.
void convert2D_mesh_for_Actran(UniversalFile &u, FILE *out) {
  IDEAS_write_node_header(out);
  u.restart();
  while (u.next_dataset_named("  2411")) {
    NodeRecord node;
    while (read_node(u, &node))
      if (on_plane(node.xyz[2])) IDEAS_write_node(out, node.number, node.xyz);
  }
  IDEAS_write_terminator(out);
  IDEAS_write_v_element_header(out);
  // A second pass over the input puts all nodes before the elements, whatever the order of the
  // datasets.
  u.restart();
  while (u.next_dataset_named("  2412")) {
    ElementRecord e;
    while (read_element(u, &e)) {
      if (!element_nodes_known(u, e)) return;
      if (e.fe == 94)
        IDEAS_write_l_element(out, e.number, e.labels, e.material);
      else if (e.fe == 112)
        write_surface(out, e.number, TRIANGLE_N3E3, e.labels, e.material);
      else if (e.fe == 115)
        write_surface(out, e.number, QUAD_N4E4, e.labels, e.material);
    }
  }
  if (u.ok()) IDEAS_write_terminator(out);
}

// Writes the nodes and then the elements, each in two passes: the originals first, then the mirror
// image in the same output dataset.
void convert3D_mesh_for_Actran(UniversalFile &u, FILE *out) {
  IDEAS_write_node_header(out);
  for (int mirror = 0; mirror < 2 && u.ok(); ++mirror) {
    u.restart();
    while (u.next_dataset_named("  2411")) {
      NodeRecord node;
      while (read_node(u, &node)) {
        // Nodes on the plane are written in the first pass only; sharing them is what joins the
        // two halves.
        if (mirror == 0) {
          IDEAS_write_node(out, node.number, node.xyz);
        } else if (!on_plane(node.xyz[2])) {
          double xyz[3] = {node.xyz[0], node.xyz[1], -node.xyz[2]};
          IDEAS_write_node(out, node.number + max_node_id + kMirrorOffset, xyz);
        }
      }
    }
  }
  if (!u.ok()) return;
  IDEAS_write_terminator(out);
  IDEAS_write_v_element_header(out);
  for (int mirror = 0; mirror < 2 && u.ok(); ++mirror) {
    u.restart();
    while (u.next_dataset_named("  2412")) {
      ElementRecord e;
      while (read_element(u, &e)) {
        if (!element_nodes_known(u, e)) return;
        if (mirror == 0) {
          write_element_3D(out, e.number, e.type, e.labels, e.material);
          continue;
        }
        // The lookup needs the original label, so it comes before the shift. Labels on the plane
        // stay as they are and tie the copy to the original.
        for (int i = 0; i < e.type->labels; ++i)
          if (!on_plane(input_node(e.labels[i])->z)) e.labels[i] += max_node_id + kMirrorOffset;
        for (const auto &swap : e.type->swaps)
          if (swap[0] != 0) std::swap(e.labels[swap[0] - 1], e.labels[swap[1] - 1]);
        write_element_3D(out, e.number + max_element_id + kMirrorOffset, e.type, e.labels, e.material);
      }
    }
  }
  if (u.ok()) IDEAS_write_terminator(out);
}

// Copies the delimiter, the name line and the 13 header lines of a 2414
// dataset whose name line is the current line.
bool copy_2414_header(UniversalFile &u, FILE *out) {
  // The terminator written here opens the new dataset; the caller closes it after the records.
  IDEAS_write_terminator(out);
  fprintf(out, "%s\n", u.line().c_str());
  for (int i = 0; i < 13; ++i) {
    if (!u.record("the header of dataset 2414")) return false;
    fprintf(out, "%s\n", u.line().c_str());
  }
  return true;
}

// A force record is two lines: the node, then three values in fields of 13 columns.
bool read_force(UniversalFile &u, int *node, double v[3]) {
  if (!u.next() || u.delimiter()) return false;
  if (!u.integer(0, 10, node, "the node of a force record")) return false;
  if (!u.record("the force of node " + std::to_string(*node))) return false;
  for (int k = 0; k < 3; ++k)
    if (!u.real(13 * k, 13, &v[k], "a force value of node " + std::to_string(*node))) return false;
  return true;
}

// Divides the x and y forces by the stator length to give forces per unit length; z passes
// unchanged. A force of 6 with a length of 0.05 becomes 120.
void convert2D_nodal_force_for_Actran(UniversalFile &u, FILE *out, int flag) {
  if (stator_length == 0.0) {
    u.fail("every node lies on the plane z = 0: without a stator length the forces cannot be scaled");
    return;
  }
  // With flag 2 only as many records are written as there are nodes on the plane, so their records
  // must come first in the dataset.
  const int limit = flag == 2 ? no_output_surface_nodes : no_output_nodes;
  u.restart();
  while (u.next_dataset_named("  2414")) {
    if (!copy_2414_header(u, out)) return;
    int node, converted = 0;
    double v[3];
    while (read_force(u, &node, v)) {
      // Surplus records are still read, so that the loop reaches the closing delimiter.
      if (converted++ >= limit) continue;
      double scaled[3] = {v[0] / stator_length, v[1] / stator_length, v[2]};
      IDEAS_write_2414_nval_data(out, node, 3, scaled);
    }
    if (u.ok()) IDEAS_write_terminator(out);
  }
}

// Writes the forces as read and keeps them in memory, because the mirrored ones follow after all
// the originals of the dataset.
void convert3D_nodal_force_for_Actran(UniversalFile &u, FILE *out) {
  u.restart();
  while (u.next_dataset_named("  2414")) {
    if (!copy_2414_header(u, out)) return;
    std::vector<std::pair<int, std::array<double, 3>>> records;
    int node;
    double v[3];
    while (read_force(u, &node, v)) {
      if (static_cast<int>(records.size()) >= no_output_nodes) continue;
      const _NODE *p = input_node(node);
      if (p == nullptr) {
        u.fail("node " + std::to_string(node) + " of a force record is not in the node datasets");
        return;
      }
      records.push_back({node, {v[0], v[1], v[2]}});
      IDEAS_write_2414_nval_data(out, node, 3, v);
    }
    if (!u.ok()) return;
    for (auto &[number, value] : records) {
      if (on_plane(input_node(number)->z)) continue;
      // The mirror image of a force keeps x and y and reverses z, in step with the mirrored
      // coordinates. Nodes on the plane have no copy and so get no second record.
      double mirrored[3] = {value[0], value[1], -value[2]};
      IDEAS_write_2414_nval_data(out, number + max_node_id + kMirrorOffset, 3, mirrored);
    }
    IDEAS_write_terminator(out);
  }
}

enum Conversion { MESH_2D, MESH_3D, POST_2D, POST_3D };

void convert(char *input_name, char *output_name, int *error, int flag, Conversion kind) {
  mesh_converter_error_line = 0;
  mesh_converter_error_reason.clear();
  ConverterFiles files(input_name, output_name);
  *error = 0;
  const bool post = kind == POST_2D || kind == POST_3D;
  // Mesh conversions scan with mode 0, as the count of plane nodes serves only the force output of
  // flag 2.
  if (!count_output_nodes(files.input, post ? flag : 0, error)) return;
  // The element types must be set up before the writers follow the type pointers of the descriptor
  // table.
  set_v_element_types();
  set_s_element_types();
  write_header(files.output, flag);
  UniversalFile u(files.input, error);
  if (kind == MESH_2D || kind == POST_2D)
    convert2D_mesh_for_Actran(u, files.output);
  else
    convert3D_mesh_for_Actran(u, files.output);
  if (kind == POST_2D && u.ok()) convert2D_nodal_force_for_Actran(u, files.output, flag);
  if (kind == POST_3D && u.ok()) convert3D_nodal_force_for_Actran(u, files.output);
}

}  // namespace

// Scans twice: first to count and find the highest numbers, then to fill arrays of exactly that
// size. The caller must set *error to 0 beforehand, or the scan ends at once. Mode 2 also gathers
// the nodes on the plane. Returns false with the error recorded.
bool count_output_nodes(FILE *in, int mode, int *error) {
  release_state();
  max_node_id = max_element_id = no_output_nodes = no_output_surface_nodes = 0;
  stator_length = 0.0;
  UniversalFile u(in, error);
  u.restart();
  for (std::string name; u.ok() && !(name = u.next_dataset()).empty();) {
    if (name == "  2411") {
      NodeRecord node;
      while (read_node(u, &node)) {
        if (no_output_nodes >= kCountLimit) return u.fail("more nodes than " + std::to_string(kCountLimit));
        ++no_output_nodes;
        max_node_id = std::max(max_node_id, node.number);
        if (!on_plane(node.xyz[2]))
          stator_length = node.xyz[2];
        else if (mode == 2)
          ++no_output_surface_nodes;
      }
    } else if (name == "  2412") {
      ElementRecord e;
      while (read_element(u, &e)) max_element_id = std::max(max_element_id, e.number);
    } else {
      u.pass_over();
    }
  }
  if (!u.ok()) return false;
  // The highest mirrored number is twice the maximum plus 10000 and must fit an int, so labels up
  // to 1073736823 pass. Subtracting from the limit keeps the test itself from overflowing.
  if (max_node_id > INT32_MAX - kMirrorOffset - max_node_id || max_element_id > INT32_MAX - kMirrorOffset - max_element_id)
    return u.fail("the mirrored node or element numbers do not fit");
  // At least one entry is requested, so a file without nodes does not ask for an allocation of
  // size zero.
  input_nodes = static_cast<_NODE *>(CALLOC(static_cast<size_t>(std::max(no_output_nodes, 1)), sizeof(_NODE), "input_nodes"));
  if (mode == 2)
    output_surface_node_id = int_allocate(static_cast<unsigned long>(std::max(no_output_surface_nodes, 1)),
                                          "output_surface_node_id");
  u.restart();
  int k = 0, s = 0;
  while (u.next_dataset_named("  2411")) {
    NodeRecord node;
    // The count is tested before reading, so the array cannot be overrun.
    while (k < no_output_nodes && read_node(u, &node)) {
      _NODE &p = input_nodes[k];
      p.x = node.xyz[0];
      p.y = node.xyz[1];
      p.z = node.xyz[2];
      p.number = node.number;
      node_index.push_back({node.number, k++});
      if (mode == 2 && on_plane(node.xyz[2]) && s < no_output_surface_nodes) output_surface_node_id[s++] = node.number;
    }
  }
  // Sorting serves the binary search in input_node and brings equal numbers side by side for the
  // duplicate test below.
  std::sort(node_index.begin(), node_index.end());
  for (size_t i = 1; i < node_index.size(); ++i)
    if (node_index[i].first == node_index[i - 1].first)
      return u.fail("node " + std::to_string(node_index[i].first) + " is defined twice");
  return u.ok();
}

// In the mesh conversions flag only decides whether the extra header part is written; 0 leaves it
// out.
void convert2D_mesh_file_for_Actran(char *input_name, char *output_name, int *error, int flag) {
  convert(input_name, output_name, error, flag, MESH_2D);
}
void convert3D_mesh_file_for_Actran(char *input_name, char *output_name, int *error, int flag) {
  convert(input_name, output_name, error, flag, MESH_3D);
}
// Here flag also selects the scan mode: 2 limits the forces to the nodes on the plane.
void convert2D_post_file_for_Actran(char *input_name, char *output_name, int *error, int flag) {
  convert(input_name, output_name, error, flag, POST_2D);
}
void convert3D_post_file_for_Actran(char *input_name, char *output_name, int *error, int flag) {
  convert(input_name, output_name, error, flag, POST_3D);
}
