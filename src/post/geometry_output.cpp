/*
 * Writes the mesh and its coils as text for post-processors: the geometry file, the interface file
 * of boundary surface elements, and a plain list of volume elements. Each model of the linked
 * chain gives a node block and an element block, sent through the function table of the chosen
 * format. When only output materials are wanted, a first pass marks the elements and nodes to
 * keep, and the block writers then skip what is unmarked. Those marks lie in one flat array for
 * all models, so marking and writing must walk the chain in the same order with the same strides.
 * Element writing also fills a map of the ids used, which some formats need for the property data
 * at the end.
 */
#include "post/geometry_output.h"

#include <utility>
#include <vector>

#include "coils/coil_geometry_output.h"
#include "core/allocate.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "quantities/nodal_force.h"
#include "formats/femap_post.h"
#include "formats/ideas_post.h"
#include "formats/nastran_post.h"
#include "formats/shared_file_post.h"
#include "formats/vuzav_post.h"

namespace {

// An element without a material counts as not selected, so it is left out of the marked output and
// of the element listing.
bool material_output(const _V_ELEMENT &e) {
  return e.material != nullptr && (e.material->flags & MAT_FLAG_OUTPUT) != 0;
}

// These three kinds take their id from the attached property and are written whatever SUF_OPTION
// says; other kinds depend on that option.
bool surface_material_kind(const _S_ELEMENT &s) {
  return s.property_type == S_ELEMENT_IMPEDANCE || s.property_type == S_ELEMENT_GAP ||
         s.property_type == S_ELEMENT_THIN_CONDUCTOR;
}

// Whether an input surface element is written, and the id it is written with.
bool surface_written(const _S_ELEMENT &s, int *id) {
  // Without an attached property the element's own property_id stands in, so the id is set on
  // every path, even when the result is false.
  if (surface_material_kind(s)) {
    *id = s.property != nullptr ? s.property->id : s.property_id;
    return true;
  }
  *id = s.property_id;
  return post_file_out.SUF_OPTION != 0;
}

// Selected for output when the element block is limited to output materials.
bool surface_selected(const _S_ELEMENT &s) {
  // Whatever passes here also passes surface_written: either SUF_OPTION is set, or the kind is one
  // of the three written unconditionally. The CADAS totals rely on this, since they count marks
  // while the writer asks surface_written again.
  if (post_file_out.SUF_OPTION != 0) return true;
  return surface_material_kind(s) && s.property != nullptr && (s.property->flags & 1u) != 0;
}

// Turns an element's node pointers into the node numbers the writers take. One buffer is reused
// for all elements, so the returned pointer holds only until the next call of of().
struct NodeNumbers {
  std::vector<int> numbers;
  int *of(_NODE *const *nodes, int n) {
    numbers.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) numbers[static_cast<size_t>(i)] = nodes[i]->number;
    return numbers.data();
  }
};

void write_v(FILE *file, const _V_ELEMENT &e, _FILE_TYPE &w, NodeNumbers &scratch, POST_PROPERTY_MAP &map) {
  w.write_v_element(file, e.number, e.type, scratch.of(e.nodes, e.type->no_nodes), e.material_id, e.volume);
  // Assignment here and emplace in write_s make the volume entry win when a volume and a surface
  // element share an id: 7 written first as a surface becomes 3, and 7 written first as a volume
  // stays 3.
  map[e.material_id] = 3;
}

void write_s(FILE *file, const _S_ELEMENT &s, int id, _FILE_TYPE &w, NodeNumbers &scratch, POST_PROPERTY_MAP &map) {
  w.write_s_element(file, s.number, s.type, scratch.of(s.nodes, s.type->no_nodes), id);
  map.emplace(id, 2);
}

// marks is indexed by position in the model's node array, not by node number, and must already
// point at this model's share; null writes every node. Header and terminator are written even if
// no node is marked.
void node_block(FILE *file, const _MESHED_MODEL *model, _FILE_TYPE &w, const int *marks) {
  w.write_node_header(file);
  for (int i = 0; i < model->no_nodes; ++i) {
    if (marks != nullptr && marks[i] == 0) continue;
    const _NODE &n = model->nodes[i];
    double xyz[3] = {n.x, n.y, n.z};
    w.write_node(file, n.number, xyz);
  }
  w.write_terminator(file);
}

// Marks the elements of the output materials (and the selected surface
// elements) and their nodes, model after model in one running index.
void mark_output_elements(_MESHED_MODEL *models, int *node_marks, int *element_marks) {
  // The marks are only ever set to 1, so both arrays must arrive filled with zeros. With a first
  // model of 100 nodes, 60 volume and 8 surface elements, the second model's node marks start at
  // 100 and its element marks at 68.
  int node_base = 0, element_base = 0;
  for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
    int *nm = node_marks + node_base;
    int *em = element_marks + element_base;
    // A node is found by its position in the model's node array.
    auto mark_nodes = [m, nm](_NODE *const *list, int n) {
      for (int k = 0; k < n; ++k) {
        const long at = list[k] - m->nodes;
        // The range test keeps a mark from landing in the share of another model.
        if (at >= 0 && at < m->no_nodes) nm[at] = 1;
      }
    };
    for (int i = 0; i < m->no_v_elements; ++i) {
      const _V_ELEMENT &e = m->v_elements[i];
      if (!material_output(e)) continue;
      em[i] = 1;
      mark_nodes(e.nodes, e.type->no_nodes);
    }
    for (int i = 0; i < m->no_input_s_elements; ++i) {
      const _S_ELEMENT &s = m->input_s_elements[i];
      if (!surface_selected(s)) continue;
      // Surface marks follow the volume marks of the same model;
      // _output_elements_number_of_output_mats splits its array at the same place.
      em[m->no_v_elements + i] = 1;
      mark_nodes(s.nodes, s.type->no_nodes);
    }
    node_base += m->no_nodes;
    element_base += m->no_v_elements + m->no_input_s_elements;
  }
}

}  // namespace

// CADAS: the model control data with the totals that follow, then all node
// blocks (model after model, then the coil nodes), then all element blocks
// (then the coil elements); the file has no end record.
void output_CADAS_geom(FILE *file, _MESHED_MODEL *models, _FILE_TYPE writers, bool selected_mode, bool coils,
                       POST_PROPERTY_MAP &map) {
  // The control data stand at the head of the file, so everything must be counted before the first
  // block is written. Each count has to follow the same tests as the writing further down, or the
  // totals would disagree with the content.
  int total_nodes = 0, total_elements = 0;
  for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
    total_nodes += m->no_nodes;
    total_elements += m->no_v_elements + m->no_input_s_elements;
  }
  std::vector<int> node_marks, element_marks;
  int nodes_written = 0, elements_written = 0;
  if (selected_mode) {
    node_marks.assign(static_cast<size_t>(total_nodes), 0);
    element_marks.assign(static_cast<size_t>(total_elements), 0);
    mark_output_elements(models, node_marks.data(), element_marks.data());
    // Marks are 0 or 1, so their sum is the number of entries written; a node shared by several
    // selected elements counts once.
    for (int mark : node_marks) nodes_written += mark;
    for (int mark : element_marks) elements_written += mark;
  } else {
    nodes_written = total_nodes;
    for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
      elements_written += m->no_v_elements;
      // surface_written needs somewhere to put the id; only its yes or no matters for the count.
      int id;
      for (int i = 0; i < m->no_input_s_elements; ++i)
        if (surface_written(m->input_s_elements[i], &id)) ++elements_written;
    }
  }
  if (coils) {
    int coil_elements = 0, coil_nodes = 0;
    count_coil_data(&coil_elements, &coil_nodes);
    nodes_written += coil_nodes;
    elements_written += coil_elements;
  }
  CADAS_write_model_control_data(file, nodes_written, elements_written);
  int base = 0;
  for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
    node_block(file, m, writers, selected_mode ? node_marks.data() + base : nullptr);
    base += m->no_nodes;
  }
  // The two flags choose elements and nodes in that order: here the coil nodes alone, after the
  // last element block the coil elements alone.
  if (coils) output_coil_geom(file, writers, 0, 1, map);
  base = 0;
  for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
    if (selected_mode)
      _output_elements_number_of_output_mats(file, m, writers, element_marks.data() + base, map);
    else
      _output_elements(file, m, writers, map);
    // The stride covers all elements of the model, written or not, because the marks were laid out
    // that way.
    base += m->no_v_elements + m->no_input_s_elements;
  }
  if (coils) output_coil_geom(file, writers, 1, 0, map);
}

void _output_elements(FILE *file, _MESHED_MODEL *model, _FILE_TYPE writers, POST_PROPERTY_MAP &map) {
  NodeNumbers scratch;
  writers.write_v_element_header(file);
  // CADAS lists the volume and surface elements by ascending number (a
  // volume element first at equal numbers); the other formats all volume
  // elements first.
  const bool merged = post_data_file == 6;
  int i = 0, j = 0;
  while (i < model->no_v_elements || j < model->no_input_s_elements) {
    // Once the surface elements run out, the loop condition guarantees a volume element is left,
    // so the index stays valid. Merging expects both arrays in ascending order: volumes 1, 4 and
    // surfaces 2, 4 come out as volume 1, surface 2, volume 4, surface 4.
    const bool volume = j == model->no_input_s_elements ||
                        (i < model->no_v_elements &&
                         (!merged || model->v_elements[i].number <= model->input_s_elements[j].number));
    if (volume) {
      write_v(file, model->v_elements[i++], writers, scratch, map);
      continue;
    }
    const _S_ELEMENT &s = model->input_s_elements[j++];
    int id;
    // A surface element that is not written has still been passed over by j, so the loop moves on.
    if (surface_written(s, &id)) write_s(file, s, id, writers, scratch, map);
  }
  writers.write_terminator(file);
}

void _output_elements_number_of_output_mats(FILE *file, _MESHED_MODEL *model, _FILE_TYPE writers, const int *marks,
                                            POST_PROPERTY_MAP &map) {
  NodeNumbers scratch;
  writers.write_v_element_header(file);
  for (int i = 0; i < model->no_v_elements; ++i)
    if (marks[i] != 0) write_v(file, model->v_elements[i], writers, scratch, map);
  // marks already points at this model's share, so the surface part begins right after its volume
  // elements.
  const int *s_marks = marks + model->no_v_elements;
  for (int i = 0; i < model->no_input_s_elements; ++i) {
    const _S_ELEMENT &s = model->input_s_elements[i];
    int id;
    if (s_marks[i] != 0 && surface_written(s, &id)) write_s(file, s, id, writers, scratch, map);
  }
  writers.write_terminator(file);
}

void output_geom_file(_MESHED_MODEL *models, _FILE_TYPE writers) {
  FILE *file = ffile_open(ffile_post_geom, "w");
  // The file header and the file terminator are optional in a format and tested before use; the
  // node, element and block terminator functions are called without a test, so a format must
  // supply them.
  if (writers.write_file_header) writers.write_file_header(file, postfile_geom);
  POST_PROPERTY_MAP map;
  int total_nodes = 0, total_elements = 0;
  for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
    total_nodes += m->no_nodes;
    total_elements += m->no_v_elements + m->no_input_s_elements;
  }
  // All three settings must be nonzero to limit the output; otherwise every node and volume
  // element is written.
  const bool selected_mode =
      post_file_out.MESH != 0 && post_data_file != 0 && post_file_out.NUMBER_OUTPUT_MATS != 0;
  const bool coils = post_file_out.COIL_OPTION == 0;
  // The CADAS branch closes the file itself and returns, so the property data and file terminator
  // below belong to the other formats.
  if (post_data_file == 6) {
    output_CADAS_geom(file, models, writers, selected_mode, coils, map);
    ffile_close(ffile_post_geom);
    return;
  }
  if (!selected_mode) {
    for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
      node_block(file, m, writers, nullptr);
      _output_elements(file, m, writers, map);
    }
  } else {
    int *node_marks = int_allocate(static_cast<unsigned long>(total_nodes), "output_nodeID");
    int *element_marks = int_allocate(static_cast<unsigned long>(total_elements), "output_elementID");
    mark_output_elements(models, node_marks, element_marks);
    int node_base = 0, element_base = 0;
    if (post_data_file == 1 && nodal_force_on_surfaces != nullptr && nodal_force_on_surfaces->NO_SMAT_IDS != 0)
      IDEAS_write_164_2420(file);
    for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
      node_block(file, m, writers, node_marks + node_base);
      _output_elements_number_of_output_mats(file, m, writers, element_marks + element_base, map);
      node_base += m->no_nodes;
      element_base += m->no_v_elements + m->no_input_s_elements;
    }
    FREE(&node_marks, "output_nodeID");
    FREE(&element_marks, "output_elementID");
  }
  if (coils) output_coil_geom(file, writers, 1, 1, map);
  // The map is filled while the element blocks are written, so the property data can only come
  // after them.
  if (post_data_file == 5) FEMAP_write_Properties(file, map);
  if (post_data_file == 3) NASTRAN_write_property_data(file, map);
  if (writers.file_terminator) writers.file_terminator(ffile_post_geom);
  ffile_close(ffile_post_geom);
}

void output_T_R_interface(_MESHED_MODEL *models, _FILE_TYPE writers) {
  FILE *file = ffile_open(ffile_post_tr_inter, "w");
  if (writers.write_file_header) writers.write_file_header(file, postfile_tr_interface);
  POST_PROPERTY_MAP map;
  NodeNumbers scratch;
  // Per model the nodes of its boundary surface elements.
  std::vector<std::vector<int>> model_marks;
  for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
    std::vector<int> marks(static_cast<size_t>(m->no_nodes), 0);
    for (int i = 0; i < m->no_s_elements; ++i) {
      const _S_ELEMENT &s = m->s_elements[i];
      for (int k = 0; k < s.type->no_nodes; ++k) {
        const long at = s.nodes[k] - m->nodes;
        if (at >= 0 && at < m->no_nodes) marks[static_cast<size_t>(at)] = 1;
      }
    }
    model_marks.push_back(std::move(marks));
  }
  // CADAS: the model control data give the totals of the file, the coil
  // drawing included.
  if (post_data_file == 6) {
    int coil_elements = 0, coil_nodes = 0;
    // Coils are counted without looking at COIL_OPTION, matching the unconditional coil drawing at
    // the end.
    count_coil_data(&coil_elements, &coil_nodes);
    long node_count = coil_nodes, element_count = coil_elements;
    for (const std::vector<int> &marks : model_marks)
      for (int mark : marks) node_count += mark;
    for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) element_count += m->no_s_elements;
    CADAS_write_model_control_data(file, static_cast<int>(node_count), static_cast<int>(element_count));
  }
  int offset = 0;  // boundary surface elements of the models before
  size_t index = 0;
  for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
    std::vector<int> &marks = model_marks[index++];
    node_block(file, m, writers, marks.data());
    writers.write_v_element_header(file);
    for (int i = 0; i < m->no_s_elements; ++i) {
      const _S_ELEMENT &s = m->s_elements[i];
      // The offset keeps numbers apart between models: if the first has 40 boundary elements,
      // number 3 of the second is written as 43. This holds as long as each model numbers its own
      // from 1 to no_s_elements.
      writers.write_s_element(file, s.number + offset, s.type, scratch.of(s.nodes, s.type->no_nodes), s.property_id);
      map[s.property_id] = 2;
    }
    writers.write_terminator(file);
    offset += m->no_s_elements;
  }
  output_coil_geom(file, writers, 1, 1, map);
  // FEMAP: the material and the properties of the surface ids, as in
  // "post_geom".
  if (post_data_file == 5) FEMAP_write_Properties(file, map);
  ffile_close(ffile_post_tr_inter);
}

void output_v_element_file(_MESHED_MODEL *models) {
  FILE *file = ffile_open(ffile_post_elem, "w");
  const bool native = post_file_out.ELEM == 1;
  fputs(native ? "      No  Volume(m**3)    X(m)         Y(m)        Z(m)\n"
               : "      No   Prop.No  Volume(m**3)    X(m)         Y(m)        Z(m)\n",
        file);
  for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
    for (int i = 0; i < m->no_v_elements; ++i) {
      const _V_ELEMENT &e = m->v_elements[i];
      if (!material_output(e)) continue;
      double values[4] = {e.volume, 0.0, 0.0, 0.0};
      if (e.centre != nullptr) {
        for (int k = 0; k < 3; ++k) values[1 + k] = e.centre[k];
      } else {
        // Without a stored centre the plain mean of the node coordinates is used: four nodes with
        // x = 0, 1, 0, 0 give 0.25.
        const int n = e.type->no_nodes;
        for (int k = 0; k < n; ++k) {
          values[1] += e.nodes[k]->x / n;
          values[2] += e.nodes[k]->y / n;
          values[3] += e.nodes[k]->z / n;
        }
      }
      if (native)
        VUZAV_write_eval_data(file, e.number, 4, values, 0);
      else if (output_file_type.write_elem_data != nullptr)
        output_file_type.write_elem_data(file, e.number, e.material_id, 4, values, 0);
      else
        write_elem_data(file, e.number, e.material_id, 4, values, 0);
    }
  }
  ffile_close(ffile_post_elem);
}
