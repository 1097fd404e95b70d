/*
 * Ties the diagonal edges of quadrilateral-triangle junctions to the sides of their quadrilaterals
 * by giving them weighted copies of the sides' variable entries. The relations are read afresh
 * from the binary file for each use, in the order of the model chain, and point into the models'
 * edge arrays, which must stay in place meanwhile. With nonconforming surfaces active, installed
 * hooks also read the face block and number the grid unknowns, after the ties are made.
 */
#include "dofs/nonconformal_potentials.h"

#include "core/exit.h"
#include "core/files.h"
#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "input/element_controls.h"
#include "mesh/topology_services.h"
#include "mesh_io/binary_check.h"

NonconformalGridHooks nonconformal_grid_hooks = {nullptr, nullptr};

namespace {

// Edge numbers count from 1 within each model: edge 5 is edges[4], and the number stored there
// must agree.
_EDGE *edge_of_model(_FFILE *file, _MESHED_MODEL *m, int number) {
  if (number < 1 || number > m->no_edges || m->edges[number - 1].number != number)
    bin_mismatch(file, "edge %d of a nonconforming relation is not an edge of mesh %d (%d edges)", number,
                 static_cast<int>(m->mesh_no) + 1, m->no_edges);
  return &m->edges[number - 1];
}

}  // namespace

std::vector<_NONCONFORMAL_EDGE_RELATION> read_nonconformal_edges(_MESHED_MODEL *first, bool read_faces) {
  if (ffile_nonconformal_edges == nullptr) ffile_nonconformal_edges = ffile_create("nonconformal_edges", FFILE_BINARY);
  _FFILE *file = ffile_nonconformal_edges;
  ffile_open(file, "r");
  bin_begin(file);
  std::vector<_NONCONFORMAL_EDGE_RELATION> relations;
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    // One relation takes nine 4-byte integers, 36 bytes: the slave edge, its four masters, then
    // their four signs.
    const int n = bin_check_count(file, bin_int(file), 36, -1, "nonconforming relations of a mesh");
    relations.reserve(relations.size() + static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
      int v[9];
      for (int &x : v) x = bin_int(file);
      _NONCONFORMAL_EDGE_RELATION r{};
      r.slave_edge = edge_of_model(file, m, v[0]);
      for (int j = 0; j < 4; j++) {
        r.master_edges[j] = edge_of_model(file, m, v[1 + j]);
        if (v[5 + j] != 1 && v[5 + j] != -1) bin_mismatch(file, "sign %d of a nonconforming relation", v[5 + j]);
        r.signs[j] = v[5 + j];
      }
      relations.push_back(r);
    }
  }
  // The face block of the nonconforming surfaces follows; without them the
  // file ends after the last mesh's block.
  if (apply_nonconformal_mesh == 2 && read_faces) {
    if (nonconformal_grid_hooks.read_face_block == nullptr) {
      error_message("**** Nonconforming surfaces (QUAD_TRI 2) are not set up in this program. Job stops. ****\n");
      EXIT(1);
    }
    nonconformal_grid_hooks.read_face_block(file, first);
  }
  // With surfaces active and faces not asked for, the face block is still unread here, so leftover
  // bytes are an error only in the other cases.
  if ((apply_nonconformal_mesh == 1 || read_faces) && bin_left(file) != 0)
    bin_mismatch(file, "%ld bytes after the relations of the last mesh", bin_left(file));
  bin_end(file);
  ffile_close(file);
  return relations;
}

namespace {

// Half the signed entries of the masters (of one kind, or all when kind < 0).
void tie_slaves(const std::vector<_NONCONFORMAL_EDGE_RELATION> &relations, int kind) {
  for (const _NONCONFORMAL_EDGE_RELATION &r : relations)
    for (int j = 0; j < 4; j++) {
      // The master's entries are taken as they stand now, so the masters must be numbered first.
      // An entry of coefficient 1 under sign -1 is handed to the slave as -0.5.
      const _POTENTIAL *p = r.master_edges[j]->potential;
      for (int k = 0; k < potential_count(p); k++) {
        const _VARIABLE &v = p->variables[k];
        if (kind >= 0 && v.type != kind) continue;
        r.slave_edge->potential =
            set_variable(r.slave_edge->potential, v.type, v.no, r.signs[j] * v.coefficient * 0.5);
      }
    }
}

}  // namespace

void apply_nonconformal_edge_relations(const std::vector<_NONCONFORMAL_EDGE_RELATION> &relations) {
  tie_slaves(relations, -1);
}

void tie_nonconformal_source_variables() {
  if (apply_nonconformal_mesh == 0) return;
  // Only source entries are passed on, so entries of unknowns tied earlier are not handed over
  // twice.
  tie_slaves(read_nonconformal_edges(global_model), A_EDGE_SOURCE);
}

void mark_nonconformal_face_edges() {
  for (int i = 0; i < no_edges; i++) edges[i].nonconformal_face = 0;
  // The returned relations are dropped: the call is made for the face block hook, which runs after
  // the marks are cleared.
  read_nonconformal_edges(global_model, true);
}

int set_nonconformal_edge_potential(_EDGE *, int no_unknowns) {
  apply_nonconformal_edge_relations(read_nonconformal_edges(global_model, true));
  if (apply_nonconformal_mesh != 2) return no_unknowns;
  return nonconformal_grid_hooks.number_grid_unknowns(no_unknowns);
}
