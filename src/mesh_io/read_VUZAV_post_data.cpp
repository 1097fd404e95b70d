/*
 * Collects data that accompanies the native mesh files: the two-node line elements that make up
 * flux loops, element magnetizations per step, and temperatures per step. Line elements from the
 * mesh file of every model go into one shared global list, are matched to the loops by material id
 * and turned into edges, after which the list is released. The magnetization and temperature
 * readers walk STEP and EVAL blocks with the same two helpers. The temperature reader expects a
 * file that is already open and leaves it open, whereas the other readers open and close theirs.
 */
#include "mesh_io/read_VUZAV_post_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "mesh_io/input_mesh_data.h"
#include "mesh_io/mesh_text.h"
#include "mesh/edges.h"
#include "mesh/meshed_model.h"

// Both an array and a chain: the records lie side by side and are also linked through next. Their
// node_nos point into node_nos_array, so the two blocks must be released together.
_LINE_CONC *conc_list = nullptr;
int no_concs = 0;
int *node_nos_array = nullptr;

// Edge lookup used for the flux loops, called through a pointer so that another lookup can be put
// in its place. It writes the direction through its third argument, and a null result is treated
// as an input error.
_EDGE *(*flux_loop_edge_of_nodes)(int, int, int *) = get_edge_with_node_nos;

namespace {

constexpr long MAX_POST_LINES = 100000000L;
constexpr long MAX_POST_RECORDS = 100000000L;

// Names of the scanned mesh files, kept for the messages of the loop assignment.
char **line_file_names = nullptr;
// Length of line_file_names; the release loop relies on it, so it must change together with the
// array.
int no_line_files = 0;

// Temporary form of a line element while the total is still unknown; a and b already include the
// node offset of their model.
struct LineRecord {
  int number, code, mat, a, b, file_index, line;
};

// Appends the line elements of one file to the caller's growing array, so successive calls gather
// all files in order. An element number of -1 ends a CONC block, and the outer loop then looks for
// the next one.
void scan_file(_FFILE *file, int file_index, int offset, LineRecord **records, long *count, long *capacity) {
  ffile_open(file, "r");
  _MESH_TEXT t;
  mesh_text_begin(&t, file);
  char word[16];
  for (long examined = 0; examined < MAX_POST_LINES; examined++) {
    if (!mesh_text_next_line(&t)) break;
    if (!mesh_text_peek_word(&t, word, sizeof(word)) || !mesh_keyword(word, "CONC")) continue;
    for (long n = 0; n < MAX_POST_RECORDS; n++) {
      if (!mesh_text_next_line(&t)) break;
      if (mesh_text_at_line_end(&t)) continue;
      // Taken before the other fields are read, so that a later message names the line where the
      // record starts.
      int line = file->line_count;
      int number = mesh_text_int(&t);
      if (number == -1) break;
      int code = mesh_text_stream_int(&t);
      int mat = mesh_text_stream_int(&t);
      if (code < 0) mesh_text_error(&t, "Invalid element type code");
      int nodes[2] = {0, 0};
      // The last two digits of the code give the node count: 102 has 2 nodes, 208 would have 8.
      // All of them are read even for elements that are dropped below, because the next record
      // starts after them.
      for (int k = 0; k < code % 100; k++) {
        int v = mesh_text_stream_int(&t);
        if (k < 2) nodes[k] = v;
      }
      if (code != 102) continue;
      if (*count == *capacity) {
        *capacity = *capacity ? 2 * *capacity : 256;
        *records = static_cast<LineRecord *>(REALLOC(*records, sizeof(LineRecord) * *capacity, "line records"));
      }
      (*records)[(*count)++] = LineRecord{number, code, mat, nodes[0] + offset, nodes[1] + offset, file_index, line};
    }
  }
  mesh_text_end(&t);
  ffile_close(file);
}

}  // namespace

// Also runs at the start of every read, so a repeated read does not leak the previous list. The
// names go before the array that holds them, and before the count is reset.
void free_VUZAV_line_data() {
  FREE(&conc_list, "conc_list");
  FREE(&node_nos_array, "node_nos_array");
  for (int i = 0; i < no_line_files; i++) FREE(&line_file_names[i], "line file names");
  FREE(&line_file_names, "line file names");
  no_line_files = 0;
  no_concs = 0;
}

void read_VUZAV_line_data(_MESHED_MODEL *first) {
  free_VUZAV_line_data();
  if (first == nullptr) return;
  int n_models = 0;
  for (_MESHED_MODEL *m = first; m; m = m->next) n_models++;
  line_file_names = static_cast<char **>(CALLOC(n_models, sizeof(char *), "line file names"));
  no_line_files = n_models;
  LineRecord *records = nullptr;
  long count = 0, capacity = 0;
  int index = 0;
  for (_MESHED_MODEL *m = first; m; m = m->next, index++) {
    // The file record and its name are released at the end of each pass, so the name is copied
    // first for messages issued after the scan.
    _FFILE *file = get_VUZAV_mesh_ffile(index);
    size_t len = strlen(file->name) + 1;
    line_file_names[index] = static_cast<char *>(CALLOC(len, 1, "line file names"));
    memcpy(line_file_names[index], file->name, len);
    // Nodes of later models are shifted into the common numbering: with an offset of 1000, nodes 5
    // and 6 become 1005 and 1006. The first model keeps its own numbers.
    scan_file(file, index, index == 0 ? 0 : m->node_no_offset, &records, &count, &capacity);
    FREE(&file->name, "ffile->name");
    FREE(&file, "ffile");
  }
  // The limit of 1073741823 records keeps both the count and the index 2 * i below within the
  // range of int.
  if (count > 2147483647L / 2) {
    error_message("**** Too many line elements in the mesh files ****\n");
    EXIT(1);
  }
  no_concs = static_cast<int>(count);
  conc_list = static_cast<_LINE_CONC *>(CALLOC(no_concs, sizeof(_LINE_CONC), "conc_list"));
  node_nos_array = int_allocate(2L * no_concs, "node_nos_array");
  for (int i = 0; i < no_concs; i++) {
    _LINE_CONC *c = &conc_list[i];
    c->next = i + 1 < no_concs ? &conc_list[i + 1] : nullptr;
    c->number = records[i].number;
    c->code = records[i].code;
    c->mat_id = records[i].mat;
    // Each record owns two neighbouring entries: record 3 uses entries 6 and 7.
    c->node_nos = &node_nos_array[2 * i];
    c->node_nos[0] = records[i].a;
    c->node_nos[1] = records[i].b;
    c->file_index = records[i].file_index;
    c->line = records[i].line;
  }
  FREE(&records, "line records");
}

// Fills every loop with the edges of the lines whose material id equals the loop id, in file
// order. The list is walked twice per loop, first to size the arrays and then to fill them; the
// arrays stay with the loop after the list is released.
void read_lines_of_flux_loops(int no_loops, _FLUX_LOOP_LINES *loops, _MESHED_MODEL *first) {
  read_VUZAV_line_data(first);
  for (int l = 0; l < no_loops; l++) {
    _FLUX_LOOP_LINES *loop = &loops[l];
    int n = 0;
    for (_LINE_CONC *c = conc_list; c; c = c->next)
      if (c->mat_id == loop->id) n++;
    // A chain of n edges has n + 1 points, the start being counted again when it closes: 4 lines
    // give 5 points.
    loop->no_points = n + 1;
    loop->edges = static_cast<_EDGE **>(CALLOC(n, sizeof(_EDGE *), "loop->edges"));
    loop->directions = int_allocate(n, "loop->directions");
    int j = 0;
    for (_LINE_CONC *c = conc_list; c; c = c->next) {
      if (c->mat_id != loop->id) continue;
      // The direction goes into slot j, the same slot the edge takes below, so j may advance only
      // after both are stored.
      _EDGE *edge = flux_loop_edge_of_nodes(c->node_nos[0], c->node_nos[1], &loop->directions[j]);
      if (edge == nullptr) {
        // A loop with a gap would give a wrong flux: the line is an input error.
        error_message("**** Line in flux loops with %d and %d nodes is omotted. ****\n", c->node_nos[0],
                      c->node_nos[1]);
        mesh_file_line_error(line_file_names[c->file_index], c->line);
      }
      loop->edges[j++] = edge;
    }
  }
  // Must come last, since the error message above still needs the file names.
  free_VUZAV_line_data();
}

namespace {

// The STEP and EVAL keyword lines of the post-data format.
enum { OTHER_LINE, STEP_LINE, EVAL_LINE, NO_WORD };

// Classifies a line by its first word. Both readers act on STEP and EVAL alone, so lines of the
// other two kinds are passed over.
int post_line_kind(_MESH_TEXT *t) {
  char word[16];
  if (!mesh_text_peek_word(t, word, sizeof(word))) return NO_WORD;
  if (mesh_keyword(word, "STEP")) return STEP_LINE;
  if (mesh_keyword(word, "EVAL")) return EVAL_LINE;
  return OTHER_LINE;
}

// The next record line of an EVAL block: 0 at the -1 line or the end of the file.
int next_eval_record(_MESH_TEXT *t, int *id) {
  // Blank lines inside a block are skipped. Callers must test the result and not the id, which
  // keeps its old value at the end of the file and is -1 at the closing line.
  for (;;) {
    if (!mesh_text_next_line(t)) return 0;
    if (mesh_text_at_line_end(t)) continue;
    *id = mesh_text_int(t);
    return *id != -1;
  }
}

}  // namespace

// Gathers the records of all EVAL blocks in one flat array, then splits it into one array per step
// once the number of blocks is known.
void read_VUZAV_magnetization_data_for_EXMAG_FIELD(MULTISTEP_EXTERNAL_MAGNETIZATIONS *mags, _FFILE *file) {
  ffile_open(file, "r");
  _MESH_TEXT t;
  mesh_text_begin(&t, file);
  _EXTERNAL_MAGNETIZATION_RECORD *all = nullptr;
  long count = 0, capacity = 0;
  // The -1 means that no block has been seen yet, which keeps a first block of zero records
  // distinct from that state.
  int blocks = 0, last_block = 0, first_block = -1;
  for (long examined = 0; examined < MAX_POST_LINES; examined++) {
    if (!mesh_text_next_line(&t)) break;
    int kind = post_line_kind(&t);
    if (kind == STEP_LINE) {
      // The line after STEP is consumed unread; the steps are told apart by the order of their
      // EVAL blocks.
      mesh_text_next_line(&t);
    } else if (kind == EVAL_LINE) {
      int in_block = 0, id = 0;
      while (in_block < MAX_POST_RECORDS && next_eval_record(&t, &id)) {
        if (count == capacity) {
          capacity = capacity ? 2 * capacity : 1024;
          all = static_cast<_EXTERNAL_MAGNETIZATION_RECORD *>(
              REALLOC(all, sizeof(_EXTERNAL_MAGNETIZATION_RECORD) * capacity, "magnetization records"));
        }
        _EXTERNAL_MAGNETIZATION_RECORD *r = &all[count++];
        r->element = id;
        for (int k = 0; k < 4; k++) r->values[k] = mesh_text_real(&t);
        in_block++;
      }
      if (first_block < 0) first_block = in_block;
      // The per-step arrays are of one length: blocks of another length are an input error.
      if (in_block != first_block) {
        error_message("**** EVAL block %d of file %s has %d records, the first has %d ****\n", blocks + 1,
                      file->name, in_block, first_block);
        mesh_file_line_error(file->name, file->line_count);
      }
      last_block = in_block;
      blocks++;
    }
  }
  mesh_text_end(&t);
  ffile_close(file);
  // Steps are counted by EVAL blocks, so a STEP without one adds nothing here.
  mags->no_steps = blocks;
  mags->no_records = last_block;
  mags->steps = static_cast<_EXTERNAL_MAGNETIZATION_RECORD **>(
      CALLOC(blocks, sizeof(_EXTERNAL_MAGNETIZATION_RECORD *), "magnetization"));
  int min = 0, max = 0;
  for (int s = 0; s < blocks; s++) {
    mags->steps[s] = static_cast<_EXTERNAL_MAGNETIZATION_RECORD *>(
        CALLOC(last_block, sizeof(_EXTERNAL_MAGNETIZATION_RECORD), "magnetization"));
    // Equal block lengths make this index valid: with 3 records per block, record 1 of step 2 is
    // entry 7.
    for (int r = 0; r < last_block; r++) mags->steps[s][r] = all[static_cast<long>(s) * last_block + r];
  }
  for (long i = 0; i < count; i++) {
    if (i == 0 || all[i].element < min) min = all[i].element;
    if (i == 0 || all[i].element > max) max = all[i].element;
  }
  FREE(&all, "magnetization records");
  if (check_file_open()) {
    fprintf(ffile_check->fp, "*** %s file has been read ******************\n", file->name);
    fprintf(ffile_check->fp, "    Number of elements    %d : min %d : max %d\n\n", last_block, min, max);
  }
}

void read_VUZAV_temperature_data(_FFILE *file, _TempeartureData *data, int no_steps, int no_data, int n, int type,
                                 int input_type, int quiet) {
  if (no_steps < 0 || no_data < 0 || n < 0) {
    error_message("**** Temperature data of file %s: NO_STEPS %d, NO_DATA %d and data count %d must not be negative ****\n",
                  file->name, no_steps, no_data, n);
    EXIT(1);
  }
  data->n = n;
  data->ids = int_allocate(n, "ids in set_temperature_data");
  data->times = real_allocate(no_steps, "time in read_temperature");
  // Records are placed with the stride NO_DATA: room for both counts.
  long width = std::max(n, no_data);
  data->values = real_allocate(static_cast<long>(no_steps) * width, "tmp in read_temperature");
  data->type = type;
  data->input_type = input_type;
  data->time_ids = nullptr;
  data->input_ids = nullptr;
  // This array exists for a nonzero type only and then receives the record ids; otherwise they go
  // to data->ids, provided the records fit there.
  if (type != 0) data->time_ids = int_allocate(no_data, "time_ids in set_temperature_data");
  if (input_type != 0) data->input_ids = int_allocate(type != 0 ? no_data : n, "time_ids in set_temperature_data");
  _MESH_TEXT t;
  mesh_text_begin(&t, file);
  FILE *check = check_file_open() ? ffile_check->fp : nullptr;
  // Element data: the record ids are the element numbers of the columns.
  int *ids = type != 0 ? data->time_ids : no_data <= n ? data->ids : nullptr;
  // Both are zero-based, with -1 for none so far. Comparing them shows whether a step already has
  // its EVAL block.
  int step = -1, last_eval_step = -1;
  for (long examined = 0; examined < MAX_POST_LINES; examined++) {
    if (!mesh_text_next_line(&t)) break;
    int kind = post_line_kind(&t);
    if (kind == STEP_LINE) {
      step++;
      if (step >= no_steps) {
        error_message("**** File %s has more STEP blocks than NO_STEPS %d ****\n", file->name, no_steps);
        mesh_file_line_error(file->name, file->line_count);
      }
      // Checks the step just finished when the next one begins. If step becomes 2 while the last
      // EVAL belonged to step 0, the second block lacks its data, and step is already its number
      // counted from 1.
      if (no_data > 0 && step > 0 && last_eval_step != step - 1) {
        error_message("**** STEP block %d of file %s has no EVAL block ****\n", step, file->name);
        mesh_file_line_error(file->name, file->line_count);
      }
      if (!mesh_text_next_line(&t)) mesh_text_error(&t, "Missing STEP line");
      // Two integers stand before the time and are read merely to get past them.
      mesh_text_int(&t);
      mesh_text_int(&t);
      data->times[step] = mesh_text_real(&t);
      if (!quiet && check) fprintf(check, "TIME   %16.8e\n", data->times[step]);
    } else if (kind == EVAL_LINE && no_data > 0) {
      if (step < 0) {
        error_message("**** EVAL block before the first STEP block in file %s ****\n", file->name);
        mesh_file_line_error(file->name, file->line_count);
      }
      // One block per time: a second block would overwrite the first.
      if (last_eval_step == step) {
        error_message("**** STEP block %d of file %s holds a second EVAL block ****\n", step + 1, file->name);
        mesh_file_line_error(file->name, file->line_count);
      }
      last_eval_step = step;
      int k = 0, id = 0;
      while (next_eval_record(&t, &id)) {
        // Tested before storing, because a surplus record would land in the row of the next step
        // or beyond the array.
        if (k >= no_data) {
          error_message("**** EVAL block of file %s has more records than NO_DATA %d ****\n", file->name, no_data);
          mesh_file_line_error(file->name, file->line_count);
        }
        // Every time gives the ids in the order of the first: the columns are the ids.
        if (id < 1 || (step > 0 && ids != nullptr && ids[k] != id)) {
          if (id < 1)
            error_message("**** Id %d in file %s: ids are at least 1 ****\n", id, file->name);
          else
            error_message("**** Record %d of STEP block %d of file %s has id %d; the first STEP block has id %d "
                          "there: every time gives the ids in one order ****\n",
                          k + 1, step + 1, file->name, id, ids[k]);
          mesh_file_line_error(file->name, file->line_count);
        }
        double value = mesh_text_real(&t);
        // The first step sets the reference ids; later steps have already been compared with them
        // and write the same value again.
        if (ids != nullptr) ids[k] = id;
        // One row of no_data values per step: with 10 records per step, record 3 of step 2 is
        // entry 23.
        data->values[k + static_cast<long>(no_data) * step] = value;
        if (!quiet && check) fprintf(check, "%d %16.8e\n", id, value);
        k++;
      }
      // A time whose block lacks records would leave zero temperatures.
      if (k != no_data) {
        error_message("**** EVAL block of STEP block %d of file %s has %d records; NO_DATA is %d ****\n", step + 1,
                      file->name, k, no_data);
        mesh_file_line_error(file->name, file->line_count);
      }
    }
  }
  mesh_text_end(&t);
  // The check at each STEP line cannot cover the last step, so it is made here along with the
  // total. With no_data of 0 neither is required.
  if (no_data > 0 && (step + 1 != no_steps || last_eval_step != step)) {
    if (step + 1 != no_steps)
      error_message("**** File %s has %d STEP blocks; NO_STEPS is %d ****\n", file->name, step + 1, no_steps);
    else
      error_message("**** STEP block %d of file %s has no EVAL block ****\n", step + 1, file->name);
    EXIT(1);
  }
  // The id count is set for type 1 alone; other nonzero types fill time_ids as well but report 0.
  data->no_ids = type == 1 ? no_data : 0;
  data->no_steps = no_steps;
}
