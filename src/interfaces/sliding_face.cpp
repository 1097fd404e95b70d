// The sliding-face records and the sliding-face cards of the boundary
// section.
#include "interfaces/sliding_face.h"

#include <cmath>
#include <cstring>

#include "boundary/boundary_conditions_reader.h"
#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "dofs/solution_files.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "mesh/cyclic.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh_io/mesh_data_file.h"
#include "quantities/force_to_nodes.h"

// Turns the sliding-face cards of the control input into records in this one shared set, and
// connects the set to the mesh, boundary, force and solution-file code through hooks. A card is
// checked first, then a zeroed record is appended and filled, with its input lines when line input
// is on. Later the hooks count the mesh's line elements, allocate edge arrays, store the edges and
// finally build each face's geometry. The hooks work on this global, so it must hold the faces
// before the mesh is handed over.
_SLIDING_FACES sliding_faces = {0, nullptr, 0, 0, 0, 0, 0};

// Grows the array by allocating a new one, so pointers and references to faces taken before the
// call are invalid afterwards. The cyclic pointer is stored as given, and releasing the faces does
// not free it.
_SLIDING_FACE *append_sliding_faces(_SLIDING_FACES &faces, int k, _CYCLIC *cyclic, double fitness) {
  const int n = faces.no_faces + k;
  auto *grown = CALLOC_T<_SLIDING_FACE>(static_cast<unsigned long>(n), "sliding_face");
  // The records are copied byte for byte, so the tables they point to pass to the new array; only
  // the old array itself is released, not those tables.
  if (faces.no_faces > 0) std::memcpy(grown, faces.faces, sizeof(_SLIDING_FACE) * static_cast<size_t>(faces.no_faces));
  FREE(&faces.faces, "sliding_face");
  faces.faces = grown;
  for (int i = faces.no_faces; i < n; i++) {
    _SLIDING_FACE &f = grown[i];
    // Numbers run on through the whole set: with 2 faces present and k = 3, the new ones are 3, 4
    // and 5.
    f.number = i + 1;
    f.cyclic = cyclic;
    f.fitness = fitness;
    f.nonconformal = 0;
  }
  // Taken before no_faces is raised, while that count is still the index of the first new face.
  _SLIDING_FACE *first = &grown[faces.no_faces];
  faces.no_faces = n;
  return first;
}

namespace {

// Frees the tables before the record that holds their pointers; a side that was never built is
// skipped. The mesh model the side refers to is not owned and stays.
void free_side(_SLIDING_EDGES **side) {
  _SLIDING_EDGES *s = *side;
  if (s == nullptr) return;
  FREE(&s->edges, "sliding_edges->edges");
  FREE(&s->nodes, "sliding_edges->nodes");
  FREE(&s->potentials, "sliding_edges->potentials");
  FREE(&s->variables, "sliding_edges->variables");
  FREE(&s->variables0, "sliding_edges->variables0");
  FREE(&s->variables2, "sliding_edges->variables2");
  FREE(side, "sliding_edges");
}

}  // namespace

// The tables go before the array that holds their pointers. The counts return to zero, while
// line_input and nonconformal keep what the cards set.
void free_sliding_faces(_SLIDING_FACES &faces) {
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    FREE(&f.edges, "face->edges");
    FREE(&f.moving_direction_input_edges, "face->edges");
    FREE(&f.line_nodes, "sliding_face->line_nodes");
    FREE(&f.moving_direction_line_points, "sliding_face->moving_direction_line_points");
    FREE(&f.variables, "variable in set_variables_to_sliding_face");
    FREE(&f.h_variables, "sliding_face->h_variables");
    FREE(&f.line, "sliding_face->line");
    FREE(&f.no_division_on_lines, "sliding_face->no_division_on_lines");
    FREE(&f.disconnect_sliding_variables, "disconnect_sliding_variables");
    FREE(&f.uncovered_sliding_variables, "uncovered_sliding_variables");
    free_side(&f.fixed_edges);
    free_side(&f.moving_edges);
  }
  FREE(&faces.faces, "sliding_face");
  faces.no_faces = 0;
  faces.no_added_unknowns = 0;
  faces.no_added_non_zeros = 0;
}

// Writes the outputs only when it returns true, and direction only for a shift (kind 1), so
// callers should initialise both.
bool sliding_pitch(const _CYCLIC *c, double *pitch, int *direction) {
  if (c == nullptr) return false;
  if (c->kind == 1) {
    const double shift[3] = {c->DX, c->DY, c->DZ};
    for (int k = 0; k < 3; k++) {
      // The first nonzero component alone gives the pitch, sign included: a shift of (0, 0.04,
      // 0.01) yields pitch 0.04 and direction 1.
      if (shift[k] != 0.0) {
        *pitch = shift[k];
        *direction = k;
        return true;
      }
    }
    return false;
  }
  // A zero angle still returns true here; check_face_grid turns it away with its test for a
  // positive pitch.
  if (c->kind == 2 || c->kind == 3) {
    *pitch = c->angle;
    return true;
  }
  return false;
}

namespace {

// A face needs a positive pitch and a finite, nonzero grid step: the grid
// lookup and the wrap of positions into one cycle run forever otherwise.
// Checked when the face is read; the card just read (the face's, or the
// last card of its periodic condition) is named.
void check_face_grid(const _CYCLIC *cyclic, int division) {
  double pitch = 0.0;
  int direction = 0;
  const char *reason = nullptr;
  // The first failing test wins, so pitch / division is formed only once division is known to be
  // positive and within the limit. The negated comparisons also catch a pitch that is not a
  // number.
  if (division <= 0)
    reason = "DIVISION of a sliding face must be positive";
  else if (division > kMaxFaceDivision)
    reason = "DIVISION of a sliding face may be at most 1000000 grid positions per pitch";
  else if (!sliding_pitch(cyclic, &pitch, &direction))
    reason = "a sliding face needs a periodic condition of kind 1, 2 or 3 with a nonzero shift or angle";
  else if (!(pitch > 0.0))
    reason = "the pitch of a sliding face (its periodic shift or angle) must be positive";
  else if (!(pitch / division > 0.0) || !std::isfinite(pitch / division))
    reason = "the grid step of a sliding face (pitch / DIVISION) is zero";
  if (reason == nullptr) return;
  error_message("**** %s. ****\n", reason);
  KavIO::readInputFileError(ffile_control_input);
}

// The line cards of one face given by input lines.
void read_face_lines(_SLIDING_FACE &face) {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  * MESH_NO * NO_LINES *\n",
      "%lf %lf %lf %lf %lf %lf %d %d",
      [f] {
        // The mesh number must be a valid index, and NO_LINES must pass countFits before it sizes
        // the allocation below.
        return KavIO::allFinite({r1, r2, r3, r4, r5, r6}) && i1 >= 0 && i1 < MAX_NUMBER_OF_MESHES && i2 >= 0 &&
               KavIO::countFits(f, "NO_LINES", i2);
      },
      &r1, &r2, &r3, &r4, &r5, &r6, &i1, &i2);
  // This first card already carries one line, so NO_LINES 0 counts as 1. With NO_LINES 3, two more
  // cards follow, holding coordinates only.
  const int n = i2 == 0 ? 1 : i2;
  face.mesh_no = i1;
  face.no_lines = n;
  face.line = CALLOC_T<LINE>(static_cast<unsigned long>(n), "sliding_face->line");
  // Stored at once, because the next card is read into the same shared r1 to r6.
  face.line[0] = LINE{{r1, r2, r3}, {r4, r5, r6}};
  for (int k = 1; k < n; k++) {
    KavIO::readInputFile(
        f, "", "%lf %lf %lf %lf %lf %lf", [] { return KavIO::allFinite({r1, r2, r3, r4, r5, r6}); }, &r1, &r2, &r3,
        &r4, &r5, &r6);
    face.line[k] = LINE{{r1, r2, r3}, {r4, r5, r6}};
  }
}

// With SLIDE_OPTION (or a face's DIV_OPTION) the grid's positions along the
// motion are the nodes of the line elements of material `division` (the
// CYCLIC card's DIVISION), one step per element. They come from the
// meshes when they are read in pre-processing; the mesh file's face block
// keeps the grid's count only.
int moving_direction_id(int option, int division, const char *card_word) {
  // Zero means a regular grid; any nonzero option makes the material number the result.
  if (option == 0) return 0;
  if (division <= 0) {
    error_message("**** %s: the moving-direction line elements are those of material DIVISION of the CYCLIC card, "
                  "which must be positive. ****\n",
                  card_word);
    KavIO::readInputFileError(ffile_control_input);
  }
  if (job_task.PRE_PROCESSING == 0) {
    error_message("**** %s: a sliding-face grid along moving-direction line elements needs PRE_PROCESSING 1 (the "
                  "positions are taken from the meshes). ****\n",
                  card_word);
    KavIO::readInputFileError(ffile_control_input);
  }
  return division;
}

}  // namespace

// Must run before the face cards are read, since they consult line_input to decide whether line
// cards follow.
void read_sliding_line_input(int line_input) {
  sliding_faces.line_input = line_input;
  sliding_faces.nonconformal = 0;
}

// A positive mat_id describes a single face by the arguments alone, -1 announces a list of faces
// on further cards, and other values add nothing.
void read_sliding_face_cards(int mat_id, int division, double fitness, _CYCLIC *cyclic, int slide_option) {
  if (calculation.sliding_motion != 1) return;
  if (mat_id > 0) {
    check_face_grid(cyclic, division);
    const int along = moving_direction_id(slide_option, division, "SLIDE_OPTION");
    _SLIDING_FACE *face = append_sliding_faces(sliding_faces, 1, cyclic, fitness);
    face->division = division;
    face->mat_id = mat_id;
    face->moving_direction_mat_id = along;
    if (sliding_faces.line_input != 0) read_face_lines(*face);
    return;
  }
  if (mat_id != -1) return;
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* NUMBER_SLIDING_FACES *\n", "%d", [f] { return i1 >= 1 && KavIO::countFits(f, "NUMBER_SLIDING_FACES", i1); },
      &i1);
  // Copied because the face cards below overwrite i1.
  const int n = i1;
  // Remembers where the new block starts, as the append changes no_faces. The fitness of 0.0
  // passed there is replaced face by face.
  const int first = sliding_faces.no_faces;
  append_sliding_faces(sliding_faces, n, cyclic, 0.0);
  for (int k = 0; k < n; k++) {
    // Fitness is limited to the range from 0 up to, but not including, 0.5.
    KavIO::readInputFile(
        f, "* DIVISION * SURFACE_MAT_ID * FITNESS * DIV_OPTION *\n", "%d %d %lf %d",
        [] { return i1 > 0 && i2 > 0 && r1 >= 0.0 && r1 < 0.5; }, &i1, &i2, &r1, &i3);
    const int face_division = i1, face_mat_id = i2, div_option = i3;
    const double face_fitness = r1;
    check_face_grid(cyclic, face_division);
    // Takes the CYCLIC card's division as the material number, not the face's own. With 7 on the
    // CYCLIC card, 120 on the face and DIV_OPTION 1, the line elements are those of material 7 and
    // face.division starts at 120.
    const int along = moving_direction_id(div_option, division, "DIV_OPTION");
    _SLIDING_FACE &face = sliding_faces.faces[first + k];
    face.division = face_division;
    face.mat_id = face_mat_id;
    face.moving_direction_mat_id = along;
    face.fitness = face_fitness;
    if (sliding_faces.line_input != 0) read_face_lines(face);
  }
}

namespace {

// The line elements of a face stand in one mesh file: its edge arrays are
// made when the first element of that mesh is handed on, after the count.
unsigned meshes_with_edge_arrays = 0;

// The counting pass: it has to see all line elements of a mesh before the first one is added,
// because the edge arrays are sized from these counts.
int sliding_accept_line(int material_id, int mesh_no) {
  return count_sliding_faces_edges(sliding_faces, material_id, static_cast<unsigned>(mesh_no));
}

void sliding_add_line(int material_id, int number, _NODE *start, _NODE *end, int mesh_no) {
  // One bit per mesh, for example 1 << 2 = 4 for mesh 2, so the arrays are allocated on the mesh's
  // first element and not again on later ones.
  const unsigned bit = 1u << (static_cast<unsigned>(mesh_no) & 7u);
  if ((meshes_with_edge_arrays & bit) == 0) {
    allocate_sliding_faces_edges(sliding_faces, static_cast<unsigned>(mesh_no));
    meshes_with_edge_arrays |= bit;
  }
  add_sliding_edges(sliding_faces, material_id, number, start, end, static_cast<unsigned>(mesh_no));
}

// Clearing the mask lets a later round of meshes allocate anew. The order matters: edges found
// from input lines must be there before set_sliding_face builds the base line and pitch, and the
// moving-direction grids are fitted to that pitch afterwards.
void sliding_set_up_faces(_MESHED_MODEL *first) {
  meshes_with_edge_arrays = 0;
  if (sliding_faces.line_input != 0) get_sliding_edge_from_line(first, sliding_faces);
  set_sliding_face(sliding_faces);
  set_sliding_face_moving_direction_by_edges(sliding_faces);
}

}  // namespace

// Call before the control input and meshes are read, since those readers reach the sliding faces
// through these hooks. The lambdas capture nothing and use the global set, so they see its state
// at the time of each call.
void install_sliding_face_services() {
  meshes_with_edge_arrays = 0;
  sliding_face_mesh_hooks.accept_line = sliding_accept_line;
  sliding_face_mesh_hooks.add_line = sliding_add_line;
  sliding_face_mesh_hooks.set_up_faces = sliding_set_up_faces;
  sliding_face_mesh_hooks.on_faces = [](_NODE **nodes, int n) { return on_sliding_faces(sliding_faces, nodes, n); };
  install_across_face_links([](std::vector<ACROSS_FACE_LINK> &links) { sliding_face_force_links(sliding_faces, links); });
  sliding_face_card_readers.set_slide_condition = read_sliding_face_cards;
  sliding_face_card_readers.set_sliding_line_input = read_sliding_line_input;
  sliding_surface_section.write = [](_FFILE *file) { output_sliding_face_block(file, sliding_faces); };
  sliding_edge_record_reader = [](_FFILE *file, int n) {
    // AC solutions hold a real and an imaginary value per unknown, so the reader is told 2 values
    // per unknown when it checks unknown numbers against n.
    input_sliding_edge_potentials(sliding_faces, file, n, calculation.AC != 0 ? 2 : 1);
    return 1;
  };
  sliding_edge_record_skipper = [](_FFILE *file) { skip_read_sliding_edge_potentials(sliding_faces, file); };
  sliding_edge_midpoint.keep = [](SLIDING_EDGE_LISTS *into) { keep_sliding_edge_lists(sliding_faces, into); };
  sliding_edge_midpoint.install = [](const SLIDING_EDGE_LISTS &older, int older_offset,
                                     const SLIDING_EDGE_LISTS &newer, int newer_offset) {
    install_sliding_edge_midpoint(sliding_faces, older, older_offset, newer, newer_offset);
  };
  sliding_edge_midpoint.install_levels = [](const SLIDING_EDGE_LISTS *const *lists, const int *offsets,
                                            const double *weights, int count) {
    install_sliding_edge_levels(sliding_faces, lists, offsets, weights, count);
  };
  sliding_surface_section.read = [](_FFILE *file, _MESHED_MODEL *first) {
    input_sliding_face_block(file, first, sliding_faces);
  };
}
