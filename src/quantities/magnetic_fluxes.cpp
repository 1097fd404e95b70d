/*
 * Computes the flux of each loop by summing the vector potential over mesh edges, either along a
 * path or round the elements of a surface. The input is read into flux_loops first, then
 * set_edges_to_flux_loops replaces node numbers, line materials or surface ids with pointers into
 * the mesh. An evaluation passes through one flat array, which flux_loop_values fills and
 * print_magnetic_fluxes reads back in the same order, so the two must change together. Printing
 * also stores the element densities that write_B_normal_on_surfaces reads afterwards.
 */
#include "quantities/magnetic_fluxes.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "coils/source_fields_on_mesh.h"
#include "core/allocate.h"
#include "core/bit_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "input/output_controls.h"
#include "mesh/meshed_model.h"
#include "mesh/s_element_geometry.h"
#include "mesh_io/read_VUZAV_post_data.h"
#include "json/tarn_json.h"

FLUX_LOOPS flux_loops = {};

namespace {

// Centres of the surfaces' elements, three doubles per element, in one block.
double *magnetic_surface_centres = nullptr;

bool magnetic_wide() { return post_file_out.WIDE != 0; }

// The flux contributed by one edge run in the given direction: the solved
// potential, and outside the total-potential region the coils' potential.
double edge_flux(_EDGE *e, int direction) {
  double a = A_on_an_edge(0, e);
  if ((e->flags & EDGE_FLAG_TOTAL) == 0) a += source_A_on_an_edge(e);
  return direction * a;
}

// Extra signs of the local edges of the four-node quadrilateral, which make
// its edges run round the element.
constexpr int QUAD_EDGE_SIGNS[4] = {1, -1, -1, 1};

// The flux through one surface element: the circulation of A round its edges.
double s_element_flux(_S_ELEMENT *s) {
  double phi = 0.0;
  if (s->edges == nullptr) return phi;
  for (int k = 0; k < s->type->no_edges; ++k) {
    _EDGE *e = s->edges[k];
    if (e == nullptr) continue;
    // A set bit means the mesh edge runs with the local edge. For a QUAD_N4E4 element the table
    // sign is multiplied in, so local edge 1 with its bit set gives 1 * -1 = -1.
    int sign = get_bit(&s->edge_directions, k) ? 1 : -1;
    if (s->type == QUAD_N4E4) sign *= QUAD_EDGE_SIGNS[k];
    phi += edge_flux(e, sign);
  }
  return phi;
}

// A list of n nodes has n - 1 edge slots, so 5 nodes give 4. The slots stay empty until
// tie_node_list fills them, and no_listed_nodes keeps the length as read because NO_NODES changes
// there.
void read_node_list(_FLUX_LOOP *loop) {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* NO_NODES *\n", "%d", [f] { return i1 >= 2 && KavIO::countFits(f, "NO_NODES", i1); }, &i1);
  loop->NO_NODES = loop->no_listed_nodes = i1;
  loop->node_numbers = int_allocate(static_cast<unsigned long>(i1), "loop->node_numbers");
  loop->edges = static_cast<_EDGE **>(CALLOC(static_cast<unsigned long>(i1 - 1), sizeof(_EDGE *), "loop->edges"));
  loop->directions = int_allocate(static_cast<unsigned long>(i1 - 1), "loop->directions");
  int *numbers = loop->node_numbers;
  const int n = i1;
  KavIO::readNInputsFile(
      f, "* NODE_IDS *\n", "%d",
      [numbers, n] {
        for (int k = 0; k < n; ++k)
          if (numbers[k] < 1) return false;
        return true;
      },
      n, numbers, 0);
}

// The edges of the mesh by the numbers of their two nodes, for the set-up of
// the loops: one pass over the edges instead of one per node pair. The first
// edge of the array joining a pair is kept, as get_edge_with_node_nos finds it.
std::unordered_map<uint64_t, int> *edge_index = nullptr;

// Puts the larger number in the high half, so both orders of a pair give the same key: (7, 3) and
// (3, 7) both become 7 * 2^32 + 3.
uint64_t pair_key(int a, int b) {
  const auto lo = static_cast<uint32_t>(a < b ? a : b), hi = static_cast<uint32_t>(a < b ? b : a);
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

// The direction is +1 when the edge starts at the first node and -1 otherwise. For an unknown pair
// it is left untouched and null is returned.
_EDGE *indexed_edge_of_nodes(int first, int second, int *direction) {
  const auto found = edge_index->find(pair_key(first, second));
  if (found == edge_index->end()) return nullptr;
  _EDGE *e = &edges[found->second];
  *direction = e->start->number == first ? 1 : -1;
  return e;
}

// Installs the indexed lookup in flux_loop_edge_of_nodes for the lifetime of the object and puts
// the previous function back on destruction. edge_index points at the member map, so a copy would
// leave it tied to the wrong object; copying is therefore deleted.
struct EdgeIndex {
  std::unordered_map<uint64_t, int> map;
  _EDGE *(*saved)(int, int, int *);
  EdgeIndex() : saved(flux_loop_edge_of_nodes) {
    map.reserve(static_cast<size_t>(no_edges > 0 ? no_edges : 1));
    // emplace leaves an existing entry alone, which is what keeps the lowest index when two edges
    // join the same nodes.
    for (int i = 0; i < no_edges; ++i)
      if (edges[i].start != nullptr && edges[i].end != nullptr)
        map.emplace(pair_key(edges[i].start->number, edges[i].end->number), i);
    edge_index = &map;
    flux_loop_edge_of_nodes = indexed_edge_of_nodes;
  }
  ~EdgeIndex() {
    flux_loop_edge_of_nodes = saved;
    edge_index = nullptr;
  }
  EdgeIndex(const EdgeIndex &) = delete;
  EdgeIndex &operator=(const EdgeIndex &) = delete;
};

// Pairs without a mesh edge are dropped and the found edges move up to fill the gap. With 5 listed
// nodes and one pair missing, 3 edges are stored, NO_NODES becomes 4 and the last slot is null.
// The last node is not joined to the first, so a closed path has to list its first node again at
// the end.
void tie_node_list(_FLUX_LOOP *loop, int number) {
  int stored = 0;
  // Runs over no_listed_nodes, not NO_NODES, so that a later set-up tries the full list again even
  // if this one dropped pairs.
  for (int j = 0; j + 1 < loop->no_listed_nodes; ++j) {
    const int a = loop->node_numbers[j], b = loop->node_numbers[j + 1];
    int direction = 1;
    _EDGE *e = flux_loop_edge_of_nodes(a, b, &direction);
    if (e == nullptr) {
      error_message("**** Edge for flux_loop No.%d with %d and %d nodes is not found and omotted. ****\n", number, a,
                    b);
      continue;
    }
    loop->edges[stored] = e;
    loop->directions[stored] = direction;
    ++stored;
  }
  loop->NO_NODES = stored + 1;
  for (int j = stored; j + 1 < loop->no_listed_nodes; ++j) loop->edges[j] = nullptr;
}

void tie_line_elements() {
  const int n = flux_loops.NO_LOOPS;
  std::vector<_FLUX_LOOP_LINES> lines(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) lines[i] = _FLUX_LOOP_LINES{flux_loops.loops[i].LINE_MAT_IDS, 0, nullptr, nullptr};
  read_lines_of_flux_loops(n, lines.data(), global_model);
  for (int i = 0; i < n; ++i) {
    _FLUX_LOOP &loop = flux_loops.loops[i];
    loop.NO_NODES = lines[i].no_points;
    // The loop takes over the arrays made for its line elements, and free_mesh_ties releases them.
    loop.edges = lines[i].edges;
    loop.directions = lines[i].directions;
  }
}

// Releases what the set-up tied to the mesh (the node lists of the input stay).
void free_mesh_ties() {
  // Only line-element loops give up their edge arrays here. Those of node lists are allocated once
  // at reading and refilled by tie_node_list, so freeing them would leave the next set-up without
  // slots.
  FLUX_LOOPS &f = flux_loops;
  for (int i = 0; f.loops != nullptr && f.READ_OPTION == 1 && i < f.NO_LOOPS; ++i) {
    FREE(&f.loops[i].edges, "loop->edges");
    FREE(&f.loops[i].directions, "loop->directions");
  }
  for (int i = 0; f.surfaces != nullptr && i < f.NO_LOOPS; ++i) {
    FREE(&f.surfaces[i].s_elements, "surface->s_elements");
    FREE(&f.surfaces[i].flux_on_s_elements, "surface->flux_on_s_elements");
    f.surfaces[i].no_s_elements = 0;
  }
  release_s_element_centres(&magnetic_surface_centres);
}

}  // namespace

void read_flux_loop_data() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* NO_LOOPS *  READ_OPTION *\n", "%d %d",
      [f] { return i1 >= 0 && i2 >= 0 && i2 <= 2 && KavIO::countFits(f, "NO_LOOPS", i1); }, &i1, &i2);
  FLUX_LOOPS &fl = flux_loops;
  // i1 and i2 are shared input variables that the reads below overwrite, so the counts are copied
  // out first.
  fl.NO_LOOPS = i1;
  fl.READ_OPTION = i2;
  // Without loops the print switch is cleared and no arrays are allocated.
  if (fl.NO_LOOPS == 0) {
    fl.MAG_FLUX = 0;
    return;
  }
  const auto n = static_cast<unsigned long>(fl.NO_LOOPS);
  if (fl.READ_OPTION == 2)
    fl.surfaces = static_cast<_FLUX_SURFACE *>(CALLOC(n, sizeof(_FLUX_SURFACE), "flux_loops.surfaces"));
  else
    fl.loops = static_cast<_FLUX_LOOP *>(CALLOC(n, sizeof(_FLUX_LOOP), "flux_loops.loops"));
  fl.fluxes = real_allocate(n, "flux_loops.fluxes");
  for (int i = 0; i < fl.NO_LOOPS; ++i) {
    if (fl.READ_OPTION == 0) {
      read_node_list(&fl.loops[i]);
      continue;
    }
    const char *header = fl.READ_OPTION == 1 ? "* LINE_MAT_IDS *\n" : "* MAT_IDS *\n";
    KavIO::readInputFile(f, i == 0 ? header : "", "%d", [] { return i1 >= 1; }, &i1);
    if (fl.READ_OPTION == 1)
      fl.loops[i].LINE_MAT_IDS = i1;
    else
      fl.surfaces[i].MAT_IDS = i1;
  }
}

void set_s_elements_to_flux_surfaces() {
  FLUX_LOOPS &fl = flux_loops;
  for (int i = 0; i < fl.NO_LOOPS; ++i) {
    _FLUX_SURFACE &s = fl.surfaces[i];
    // The first pass counts the matching elements to size the list. The second pass uses the same
    // id test, so it can't store more than was counted.
    int count = 0;
    for (int k = 0; k < no_input_s_elements; ++k)
      if (input_s_elements[k].property_id == s.MAT_IDS) ++count;
    if (count == 0) {
      error_message("**** Surface Element for flux_loop No.%d is not found. ****\n", i + 1);
      EXIT(1);
    }
    s.s_elements = static_cast<_S_ELEMENT **>(
        CALLOC(static_cast<unsigned long>(count), sizeof(_S_ELEMENT *), "surface->s_elements"));
    s.no_s_elements = 0;
  }
  // A block from an earlier set-up has to be released before this point, which
  // set_edges_to_flux_loops does through free_mesh_ties.
  magnetic_surface_centres = allocate_s_element_centres();
  for (int k = 0; k < no_input_s_elements; ++k) {
    _S_ELEMENT *e = &input_s_elements[k];
    for (int i = 0; i < fl.NO_LOOPS; ++i) {
      _FLUX_SURFACE &s = fl.surfaces[i];
      if (e->property_id != s.MAT_IDS) continue;
      area_of_surface_element(e);
      set_s_element_centre(magnetic_surface_centres, k);
      // no_s_elements was reset to 0 above and serves as the fill position, ending as the number
      // of stored elements.
      s.s_elements[s.no_s_elements++] = e;
      break;
    }
  }
}

void set_edges_to_flux_loops() {
  FLUX_LOOPS &fl = flux_loops;
  // Old ties go first, because the branches below overwrite the pointers that own them.
  free_mesh_ties();
  if (fl.READ_OPTION == 1) {
    EdgeIndex index;
    tie_line_elements();
  } else if (fl.READ_OPTION == 2) {
    set_s_elements_to_flux_surfaces();
    ffile_open(ffile_flux, "w");
  } else {
    EdgeIndex index;
    for (int i = 0; i < fl.NO_LOOPS; ++i) tie_node_list(&fl.loops[i], i + 1);
  }
}

// Two surfaces of 3 and 4 elements need 2 + 3 + 4 = 9 values; two edge loops need just 2.
int flux_loop_value_count() {
  const FLUX_LOOPS &fl = flux_loops;
  int n = fl.NO_LOOPS;
  if (fl.READ_OPTION == 2)
    for (int i = 0; i < fl.NO_LOOPS; ++i) n += fl.surfaces[i].no_s_elements;
  return n;
}

// v must hold flux_loop_value_count() doubles. For surfaces of 3 and 4 elements, v[0] and v[1] are
// the totals, v[2] to v[4] belong to the first surface and v[5] to v[8] to the second.
void flux_loop_values(double *v) {
  const FLUX_LOOPS &fl = flux_loops;
  const bool surfaces = fl.READ_OPTION == 2;
  double *element = v + fl.NO_LOOPS;
  for (int i = 0; i < fl.NO_LOOPS; ++i) {
    double flux = 0.0;
    if (!surfaces) {
      const _FLUX_LOOP &loop = fl.loops[i];
      // A loop with NO_NODES of 0 or 1 has no edges, and its flux stays 0.
      for (int j = 0; j + 1 < loop.NO_NODES; ++j)
        if (loop.edges[j] != nullptr) flux += edge_flux(loop.edges[j], loop.directions[j]);
    } else {
      const _FLUX_SURFACE &s = fl.surfaces[i];
      for (int k = 0; k < s.no_s_elements; ++k) {
        const double phi = s_element_flux(s.s_elements[k]);
        *element++ = phi;
        flux += phi;
      }
    }
    v[i] = flux;
  }
}

void magnetic_fluxes(double time) {
  std::vector<double> v(static_cast<size_t>(flux_loop_value_count()));
  flux_loop_values(v.data());
  print_magnetic_fluxes(time, v.data());
}

void print_magnetic_fluxes(double time, const double *v) {
  FILE *f = ffile_print_out->fp;
  FLUX_LOOPS &fl = flux_loops;
  const bool surfaces = fl.READ_OPTION == 2;
  const char *stars = "*************************************************************************************************\n";
  const char *blank = "*                                                                                               *\n";
  fputs(stars, f);
  fputs(blank, f);
  fputs("*            Magnetic fluxes of flux loops                                                      *\n", f);
  fputs(blank, f);
  fprintf(f, "%s\n", stars);
  if (surfaces)
    fputs("          Loop No         Magnetic flux (Wb)            Average of B on surface (T)\n", f);
  else
    fputs("          Loop No         Magnetic flux (Wb)            \n", f);
  const double *element = v + fl.NO_LOOPS;
  for (int i = 0; i < fl.NO_LOOPS; ++i) {
    const double flux = v[i];
    if (!surfaces) {
      fprintf(f, magnetic_wide() ? "             %2d  :        %16.8e\n" : "             %2d  :        %12.5e\n", i + 1, flux);
    } else {
      _FLUX_SURFACE &s = fl.surfaces[i];
      FREE(&s.flux_on_s_elements, "surface->flux_on_s_elements");
      s.flux_on_s_elements = real_allocate(static_cast<unsigned long>(s.no_s_elements > 0 ? s.no_s_elements : 1),
                                           "surface->flux_on_s_elements");
      double area = 0.0;
      for (int k = 0; k < s.no_s_elements; ++k) {
        // The element pointer moves on across surfaces, following the order in which
        // flux_loop_values wrote the values.
        s.flux_on_s_elements[k] = *element++ / s.s_elements[k]->area;
        area += s.s_elements[k]->area;
      }
      // The average is weighted by area. Elements with 0.002 Wb on 0.01 m2 and 0.001 Wb on 0.03 m2
      // have 0.2 T and 0.033 T, but the average is 0.003 / 0.04 = 0.075 T.
      const double average = flux / area;
      // Surface rows are labelled with their MAT_IDS, whereas edge loops are labelled with their
      // position counted from 1.
      fprintf(f, magnetic_wide() ? "             %2d  :        %16.8e        %16.8e\n" : "             %2d  :        %12.5e        %12.5e\n",
              s.MAT_IDS, flux, average);
      std::vector<double> row = {flux, average};
      _addTarnJson_TagTag2IDVec("MAG_FLUX", "B", s.MAT_IDS, &row);
    }
    fl.fluxes[i] = flux;
  }
  if (!surfaces) {
    // Edge loops go to the JSON as one row, so this waits until fluxes is complete.
    std::vector<double> row(fl.fluxes, fl.fluxes + fl.NO_LOOPS);
    _addTarnJson_TagVec("MAG_FLUX", &row);
  }
  fputs("\n\n", f);
  // Has to follow the loop above, which fills flux_on_s_elements.
  if (surfaces) write_B_normal_on_surfaces(time);
}

void write_B_normal_on_surfaces(double time) {
  FILE *f = ffile_flux->fp;
  fprintf(f, "Time=%12.5e\n", time);
  fputs("   No.Loop  No    X(m)         Y(m)        Z(m)        B_normal(T)\n", f);
  for (int i = 0; i < flux_loops.NO_LOOPS; ++i) {
    const _FLUX_SURFACE &s = flux_loops.surfaces[i];
    for (int k = 0; k < s.no_s_elements; ++k) {
      const _S_ELEMENT *e = s.s_elements[k];
      const double v[4] = {e->centre[0], e->centre[1], e->centre[2], s.flux_on_s_elements[k]};
      write_flux_file(f, s.MAT_IDS, e->number, 4, v);
    }
  }
  fputs("\n", f);
  // Flushing hands each step's rows to the system at once, so they aren't lost from the buffer if
  // the run stops later.
  fflush(f);
}

void write_flux_file(FILE *f, int a, int b, int n, const double *v) {
  if (n <= 0) return;
  bool all_zero = true;
  // The coordinates count too: a surface element with zero density is still written unless its
  // centre is exactly at the origin.
  for (int k = 0; k < n; ++k) all_zero = all_zero && v[k] == 0.0;
  if (all_zero) return;
  fprintf(f, "%8d %8d", a, b);
  for (int k = 0; k < n; ++k) fprintf(f, magnetic_wide() ? "%16.8e" : "%13.5e", v[k]);
  fputs("\n", f);
}

// At least one slot is requested, so the size isn't zero when the mesh has no input surface
// elements.
double *allocate_s_element_centres() {
  return real_allocate(3ul * static_cast<unsigned long>(no_input_s_elements > 0 ? no_input_s_elements : 1),
                       "s_element_centers_list");
}

// Element k uses doubles 3k to 3k + 2, so k = 2 takes 6, 7 and 8. The element only borrows its
// slot, and the block must outlive that pointer.
void set_s_element_centre(double *block, int k) {
  _S_ELEMENT *e = &input_s_elements[k];
  e->centre = &block[3 * k];
  global_position_in_s_element(e, e->centre);
}

void release_s_element_centres(double **block) {
  if (*block == nullptr) return;
  // Only centres that point at their own slot of this block are cleared; those set from another
  // block stay. This comes before the release because the comparison needs the block's address.
  for (int k = 0; k < no_input_s_elements; ++k)
    if (input_s_elements[k].centre == &(*block)[3 * k]) input_s_elements[k].centre = nullptr;
  FREE(block, "s_element_centers_list");
}

void flux_loops_output_close() {
  // The file pointer is null if the set-up never opened the file, and then there is nothing to
  // close.
  if (flux_loops.READ_OPTION == 2 && ffile_flux->fp != nullptr) ffile_close(ffile_flux);
  free_mesh_ties();
}
