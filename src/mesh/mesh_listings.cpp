/*
 * Writes the mesh of each model in a linked list to the shared print-out stream as framed,
 * fixed-width text tables. print_mesh_data drives the work: each model gets its summary, and the
 * material, node, volume element, edge and surface element tables follow only when the print-out
 * switch is on. The table printers take the stream from ffile_print_out->fp, so it must be open
 * before they are called. Rows identify entities by their stored number, not by array index, and a
 * minus sign on an edge number marks a cleared direction bit.
 */
#include "mesh/mesh_listings.h"

#include <cstdio>
#include <cstring>

#include "core/bit_array.h"
#include "core/files.h"
#include "materials/mat_listing.h"
#include "mesh/element_type_access.h"
#include "mesh/mesh_settings.h"
#include "mesh/mesh_summary.h"
#include "mesh/meshed_model.h"

namespace {

const char *const STAR_LINE =
    "*************************************************************************************************\n";
const char *const BLANK_FRAME =
    "*                                                                                               *\n";

void frame_top(FILE *out) { fputs(STAR_LINE, out); }
void frame_bottom(FILE *out) {
  fputs(STAR_LINE, out);
  fputs("\n", out);
}

// Fills the last column of a node row and leaves the newline to the caller. A node without
// periodic data gets a dash; otherwise each partner's number is appended, so the row grows with
// the number of entries.
void print_node_related(FILE *out, const _NODE *n) {
  if (n->cyclic == nullptr) {
    fputs("        - ", out);
    return;
  }
  for (int i = 0; i < n->cyclic->no_entries; i++) fprintf(out, "        %d", n->cyclic->entries[i].node->number);
}

// Node connection table and edge connection table of surface elements.
void print_s_element_tables(FILE *out, _S_ELEMENT *list, int n, bool reverse, bool impedance_only) {
  fputs("                          ---------- Node connection table ---------- \n\n", out);
  fputs("       No.      Type       1       2       3       4       5       6       7       8 \n", out);
  for (int k = 0; k < n; k++) {
    // In reverse order the last element comes first: with n = 5, k = 0 reads list[4] and k = 4
    // reads list[0].
    _S_ELEMENT *s = &list[reverse ? n - 1 - k : k];
    if (impedance_only && s->property_type != S_ELEMENT_IMPEDANCE) continue;
    fprintf(out, "   %6d:", s->number);
    const char *name = s_element_type_name(s->type);
    // Only these three type names have a short code; for another name the row goes straight on to
    // the node numbers, so a new element type needs its own branch here.
    if (strcmp(name, "QUAD_N4E4") == 0)
      fputs("       LQ ", out);
    else if (strcmp(name, "QUAD_N8E10") == 0)
      fputs("       QQ ", out);
    else if (strcmp(name, "TRIANGLE_N3E3") == 0)
      fputs("       LP ", out);
    int nn = s_element_type_no_nodes(s->type);
    for (int i = 0; i < nn; i++) fprintf(out, "  %6d", s->nodes[i]->number);
    fputs("\n", out);
  }
  fputs("\n                          ---------- Edge connection table ---------- \n\n", out);
  fputs("       No.       1       2       3       4       5       6       7       8       9      10 \n", out);
  for (int k = 0; k < n; k++) {
    _S_ELEMENT *s = &list[reverse ? n - 1 - k : k];
    if (impedance_only && s->property_type != S_ELEMENT_IMPEDANCE) continue;
    // Elements without an edge array are left out of this table although they appear in the node
    // table above, so the two tables can differ in length.
    if (s->edges == nullptr) continue;
    fprintf(out, "   %6d:", s->number);
    int ne = s_element_type_no_edges(s->type);
    for (int i = 0; i < ne; i++) {
      int number = s->edges[i]->number;
      // Bit i belongs to edge i of the element: edge 42 prints as 42 when its bit is set and as
      // -42 when it is clear.
      if (!get_bit(&s->edge_directions, i)) number = -number;
      fprintf(out, "   %5d", number);
    }
    fputs("\n", out);
  }
}

}  // namespace

void print_nodes(_MESHED_MODEL *model) {
  FILE *out = ffile_print_out->fp;
  frame_top(out);
  fputs("* \t\t                                                         \t\t        *\n", out);
  fprintf(out, "*\t\t\t   NODE\t\tnumber of nodes = %6d                                *\n", model->no_nodes);
  fputs(BLANK_FRAME, out);
  frame_bottom(out);
  fputs("                                                           on   on   on   on   on \n", out);
  fputs("        No.         X (m)         Y (m)         Z (m)      cnd  Bn0  Ht0  bnd  int related\n", out);
  for (int i = 0; i < model->no_nodes; i++) {
    const _NODE *n = &model->nodes[i];
    fprintf(out, "    %6d:", n->number);
    fprintf(out, "  %12.5e  %12.5e  %12.5e", n->x, n->y, n->z);
    // The mask result is turned into 1 or 0 because the flag's bit need not be the lowest one.
    fprintf(out, "       %d", (n->flags & NODE_FLAG_CONDUCTOR) ? 1 : 0);
    // The interface mark is a two-bit field, so its column can read 0 to 3 and not just yes or no.
    fprintf(out, "    %d    %d    %d    %d", n->Bn0, n->Ht0, (int)(n->state & NODE_STATE_FAR_BOUNDARY),
            (int)((n->state >> NODE_STATE_INTERFACE_SHIFT) & 3u));
    print_node_related(out, n);
    fputs("\n", out);
  }
  fputs("\n\n", out);
}

void print_v_elements(_MESHED_MODEL *model) {
  FILE *out = ffile_print_out->fp;
  frame_top(out);
  fputs(BLANK_FRAME, out);
  fprintf(out, "*                        Volume elements        no_v_elements = %5d                           *\n",
          model->no_v_elements);
  fputs(BLANK_FRAME, out);
  frame_bottom(out);
  fputs("                        rgn    mat                       Center \n", out);
  fputs("       No.      Type    No.    No.        X (m)          Y (m)          Z (m)    Volume(m**3)\n", out);
  for (int i = 0; i < model->no_v_elements; i++) {
    const _V_ELEMENT *e = &model->v_elements[i];
    double c[3] = {0.0, 0.0, 0.0};
    // An element without a stored centre is listed at 0, 0, 0, so zeros here do not prove that it
    // lies at the origin.
    if (e->centre) memcpy(c, e->centre, sizeof(c));
    fprintf(out, "   %6d:", e->number);
    fprintf(out, "       %s", v_element_type_short_name(e->type));
    // The region code occupies two bits of the flags and is shifted down before masking, which
    // gives 0 to 3.
    fprintf(out, "     %2d", (e->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3);
    fprintf(out, "     %2d", e->material_id);
    fprintf(out, "     %12.5e   %12.5e   %12.5e", c[0], c[1], c[2]);
    fprintf(out, "   %12.5e\n", e->volume);
  }
  fputs("                          ---------- Node connection table ---------- \n\n", out);
  fputs("       No.       1       2       3       4       5       6       7       8       9      10 \n", out);
  fputs("                11      12      13      14      15      16      17      18      19      20 \n\n", out);
  for (int i = 0; i < model->no_v_elements; i++) {
    const _V_ELEMENT *e = &model->v_elements[i];
    fprintf(out, "   %6d:", e->number);
    int nn = v_element_type_no_nodes(e->type);
    for (int k = 0; k < nn; k++) {
      // Wraps before the eleventh node to match the two-line heading. A 20-node element takes two
      // lines of ten, while a 10-node element ends before the test can hold and gets no empty
      // second line.
      if (k == 10) fputs("\n          ", out);
      fprintf(out, "  %6d", e->nodes[k]->number);
    }
    fputs("\n", out);
  }
  fputs("\n                          ---------- Edge connection table ---------- \n\n", out);
  fputs("       No.      1      2      3      4      5      6      7      8      9     10     11     12 \n", out);
  fputs("               13     14     15     16     17     18     19     20     21     22     23     24 \n", out);
  fputs("               25     26     27     28     29     30     31     32     33     34     35     36 \n\n", out);
  for (int i = 0; i < model->no_v_elements; i++) {
    const _V_ELEMENT *e = &model->v_elements[i];
    if (e->edges == nullptr) continue;
    fprintf(out, "   %6d:", e->number);
    int ne = v_element_type_no_edges(e->type);
    for (int k = 0; k < ne; k++) {
      // Breaks before the 13th and 25th edge, so 36 edges fill three lines of twelve under the
      // three heading lines.
      if (k == 12 || k == 24) fputs("\n          ", out);
      int number = e->edges[k]->number;
      // The direction bits are passed as a pointer here, whereas a surface element keeps them in
      // the element itself and passes their address.
      if (!get_bit(e->edge_directions, k)) number = -number;
      fprintf(out, "  %5d", number);
    }
    fputs("\n", out);
  }
  fputs("\n\n", out);
  fflush(out);
}

void print_edges(_MESHED_MODEL *model) {
  FILE *out = ffile_print_out->fp;
  frame_top(out);
  fputs(BLANK_FRAME, out);
  fprintf(out, "*                              Edges        no_edges = %5d                                    *\n",
          model->no_edges);
  fputs(BLANK_FRAME, out);
  frame_bottom(out);
  fputs("               Start        End      on      on      on      on     on     on\n", out);
  fputs("      No.      node         nod      cnd     Bn0     bnd     int    slide  total    tree      related \n",
        out);
  for (int i = 0; i < model->no_edges; i++) {
    const _EDGE *e = &model->edges[i];
    fprintf(out, "   %5d:", e->number);
    fprintf(out, "     %6d     %6d", e->start->number, e->end->number);
    // The columns unpack single bits of flags, apart from the two-bit interface field and the
    // sliding mark, which has a member of its own. Flags of 0x41, for example, print 1 under cnd
    // and tree and 0 under Bn0, bnd and total.
    fprintf(out, "       %d       %d       %d       %d       %d       %d       %d", e->flags & 1, (e->flags >> 1) & 1,
            (e->flags >> 2) & 1, (e->flags >> EDGE_FLAG_INTERFACE_SHIFT) & 3, e->sliding_face, (e->flags >> 5) & 1,
            (e->flags >> 6) & 1);
    // Only the low two bits of count give the number of partners, so at most three are printed;
    // reading the whole field would run past the entries if higher bits were set.
    if (e->cyclic == nullptr)
      fputs("        - ", out);
    else
      for (int k = 0; k < (e->cyclic->count & 3); k++) fprintf(out, "        %d", e->cyclic->entries[k].edge->number);
    fputs("\n", out);
  }
  fputs("\n\n", out);
}

void print_s_elements(_MESHED_MODEL *model) {
  FILE *out = ffile_print_out->fp;
  frame_top(out);
  fputs(BLANK_FRAME, out);
  fprintf(out, "*                        Surface elements (Total Reduce Boundary )       no_s_elements = %5d  *\n",
          model->no_s_elements);
  fputs(BLANK_FRAME, out);
  frame_bottom(out);
  // The boundary elements between total and reduced regions are listed from the last to the first,
  // without a filter.
  print_s_element_tables(out, model->s_elements, model->no_s_elements, true, false);
  fputs("\n\n", out);
  if (model->no_impedance_elements != 0) {
    frame_top(out);
    fputs(BLANK_FRAME, out);
    fprintf(out, "*                    Surface elements (Impedance Boundary )   no_impedance_elements = %5d     *\n",
            model->no_impedance_elements);
    fputs(BLANK_FRAME, out);
    frame_bottom(out);
    // Impedance elements have no list of their own: they are picked out of the input surface
    // elements by property type, in input order. The count tested above only decides whether the
    // section appears.
    print_s_element_tables(out, model->input_s_elements, model->no_input_s_elements, false, true);
    fputs("\n\n", out);
  }
}

// A null first model prints nothing, and the models are handled in list order.
void print_mesh_data(_MESHED_MODEL *first) {
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    print_summary(m);
    if (print_out_mesh_switch() != 0) {
      // This call takes no model, so the material listing is repeated for each model whose tables
      // are printed.
      print_mat_properties();
      print_nodes(m);
      print_v_elements(m);
      print_edges(m);
      print_s_elements(m);
      // The node, edge and surface printers do not flush by themselves, so this pushes out a
      // model's complete tables before the next model starts.
      fflush(ffile_print_out->fp);
    }
  }
}
