/*
 * Counts the nodes, elements and edges of one mesh model by kind and prints the totals as an
 * aligned text block. Three passes over the model's arrays fill small count structures from flag
 * bits, periodic lists and material records. The counts by element type take another path: they
 * are stored in the shared type sets and read from there when printed. Nothing in the model's
 * nodes or edges is changed.
 */
#include "mesh/mesh_summary.h"

#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "materials/mat_property.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"

namespace {

struct NodeCounts {
  int Bn0 = 0, Ht0 = 0, far = 0, periodic = 0, conductor = 0, dielectric = 0, sliding = 0, nonconformal = 0;
};
struct ElementCounts {
  int conductor = 0, linear = 0, nonlinear = 0, air = 0, total_region = 0;
};
struct SummaryEdgeCounts {
  int Bn0 = 0, far = 0, periodic = 0, conductor = 0, interface = 0, tree = 0, sliding = 0, nonconformal = 0;
};

NodeCounts count_nodes(const _MESHED_MODEL *model) {
  NodeCounts c;
  for (int i = 0; i < model->no_nodes; ++i) {
    const _NODE &n = model->nodes[i];
    if (n.Bn0 != 0) ++c.Bn0;
    if (n.Ht0 != 0) ++c.Ht0;
    if (n.state & NODE_STATE_FAR_BOUNDARY) ++c.far;
    // Counts partners rather than nodes: a node with partners under two periodic conditions adds
    // 2. Entries whose partner is null are passed over.
    if (n.cyclic != nullptr)
      for (int k = 0; k < n.cyclic->no_entries; ++k)
        if (n.cyclic->entries[k].node != nullptr) ++c.periodic;
    if (n.flags & NODE_FLAG_CONDUCTOR) ++c.conductor;
    if (n.flags & NODE_FLAG_DIELECTRIC) ++c.dielectric;
    if (n.sliding_face != 0) ++c.sliding;
    if (n.nonconformal_face != 0) ++c.nonconformal;
  }
  return c;
}

ElementCounts count_v_elements(const _MESHED_MODEL *model) {
  ElementCounts c;
  // The magnetic classification is skipped for electrostatic and static thermal runs, leaving
  // these counts at zero.
  if (calculation.electro_static != 0 || calculation.thermal_static != 0) return c;
  for (int i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT &e = model->v_elements[i];
    // Region code 0 is the total potential region. This comes before the material test, so an
    // element without a material still counts here.
    if (((e.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) == 0) ++c.total_region;
    const _MAT_PROPERTY *m = e.material;
    if (m == nullptr) continue;
    const bool conductor = (m->flags & MAT_FLAG_CONDUCTOR) != 0, magnetic = (m->flags & MAT_FLAG_MAGNETIC) != 0;
    // A material without a magnetic record is treated as linear.
    const int law = m->magnetic != nullptr ? m->magnetic->type : MAGNETIC_LINEAR;
    // The kinds overlap: a conducting element with a linear magnetic material adds to both
    // conductor and linear. Only air demands that both flags be clear.
    if (conductor) ++c.conductor;
    if (law != MAGNETIC_LINEAR) ++c.nonlinear;
    if (magnetic && law == MAGNETIC_LINEAR) ++c.linear;
    if (!conductor && !magnetic) ++c.air;
  }
  return c;
}

SummaryEdgeCounts count_edges(const _MESHED_MODEL *model) {
  SummaryEdgeCounts c;
  for (int i = 0; i < model->no_edges; ++i) {
    const _EDGE &e = model->edges[i];
    if (e.flags & EDGE_FLAG_BN0) ++c.Bn0;
    if (e.flags & EDGE_FLAG_FAR_BOUNDARY) ++c.far;
    if (e.cyclic != nullptr)
      for (int k = 0; k < (e.cyclic->count & 3); ++k)
        if (e.cyclic->entries[k].edge != nullptr) ++c.periodic;
    if (e.flags & EDGE_FLAG_CONDUCTOR) ++c.conductor;
    // The interface code takes two bits, and a nonzero value of either kind counts once.
    if ((e.flags >> EDGE_FLAG_INTERFACE_SHIFT) & 3) ++c.interface;
    if (e.flags & EDGE_FLAG_TREE) ++c.tree;
    if (e.sliding_face != 0) ++c.sliding;
    // The flag bit and the face number are alternative marks, so an edge carrying both is still
    // counted once.
    if ((e.nonconformal & 1) != 0 || e.nonconformal_face != 0) ++c.nonconformal;
  }
  return c;
}

// One count line: the label left-aligned in 40 columns.
void line(FILE *out, const char *label, int count) { fprintf(out, "                         %-40s= %6d\n", label, count); }

// One line per element type of the set with elements counted, in the set's order.
template <class Type> void type_lines(FILE *out, Type *const *set, int no_types) {
  // Types that do not occur in the model get no line, which keeps the list short for simple
  // meshes.
  for (int t = 0; t < no_types; ++t)
    if (set[t]->no_elements != 0) line(out, set[t]->name, set[t]->no_elements);
}

}  // namespace

void print_summary_to(FILE *out, _MESHED_MODEL *model) {
  const NodeCounts nodes = count_nodes(model);
  // The type counts go into the shared type sets, not into a local structure, so they must be made
  // for this model before type_lines reads them.
  count_no_of_v_element_type(model->no_v_elements, model->v_elements);
  const ElementCounts elements = count_v_elements(model);
  count_no_of_s_element_type(model->no_s_elements, model->s_elements);
  const SummaryEdgeCounts edges = count_edges(model);
  const bool sliding = calculation.sliding_motion == 1;

  fprintf(out, "      No. of Parallel = %d, No. of Parallel Solver = %d\n\n\n\n", no_parallel_calculation, numthreads);
  fprintf(out, "*************************************** %s ***************************************** \n\n",
          model->name != nullptr ? model->name : "");
  fputs("                      *****************  Summary of mesh  ***************** \n\n", out);
  line(out, "total number of nodes", model->no_nodes);
  line(out, "total number of volume elements", model->no_v_elements);
  line(out, "total number of surface elements", model->no_s_elements);
  line(out, "total number of edges", model->no_edges);
  fputs("\n\n", out);

  fputs("                      **********************  Nodes  ********************** \n\n", out);
  line(out, "on Bn = 0 planes", nodes.Bn0);
  line(out, "on Ht = 0 planes", nodes.Ht0);
  line(out, "on far boundaries", nodes.far);
  line(out, "on periodic face", nodes.periodic);
  line(out, "on conductors", nodes.conductor);
  if (calculation.electro_static != 0) line(out, "on dielectric", nodes.dielectric);
  if (sliding) line(out, "on sliding_face", nodes.sliding);
  // Nodes are listed only for setting 2, while the edge line further down appears for every
  // nonzero setting.
  if (apply_nonconformal_mesh == 2) line(out, "on nonconformal_face", nodes.nonconformal);

  fputs("\n\n", out);
  fputs("                      *****************  Volume elements  ***************** \n\n", out);
  type_lines(out, V_ELEMENT_TYPE_SET, NO_OF_V_ELEMENT_TYPES);
  line(out, "in conductors", elements.conductor);
  // The two magnetic counts exclude each other, so their sum is the total: 300 linear and 120
  // nonlinear elements print 420.
  line(out, "in magnetic regions", elements.linear + elements.nonlinear);
  line(out, "in non_linear magnetic regions", elements.nonlinear);
  line(out, "in air regions", elements.air);
  line(out, "in total potential regions", elements.total_region);
  // Taken as the remainder: with 1000 elements and 700 in total regions, 300 are printed.
  line(out, "in reduced potential regions", model->no_v_elements - elements.total_region);

  fputs("\n\n", out);
  fputs("                      *****************  Surface elements ***************** \n\n", out);
  type_lines(out, S_ELEMENT_TYPE_SET, NO_OF_S_ELEMENT_TYPES);

  fputs("\n\n", out);
  fputs("                      **********************  Edges  ********************** \n\n", out);
  line(out, "on Bn = 0 planes", edges.Bn0);
  line(out, "on far boundaries", edges.far);
  line(out, "on periodic face", edges.periodic);
  line(out, "on conductors", edges.conductor);
  line(out, "on interface of potential regions", edges.interface);
  if (sliding) line(out, "on sliding_face", edges.sliding);
  if (apply_nonconformal_mesh != 0) line(out, "on nonconformal_face", edges.nonconformal);
  line(out, "number of tree edges", edges.tree);
  fputs("\n\n", out);
  // Pushes the summary out of the stream buffer now, so it can be read while the run continues.
  fflush(out);
}

// The print-out file must already be open, as its handle is used without a test.
void print_summary(_MESHED_MODEL *model) { print_summary_to(ffile_print_out->fp, model); }
