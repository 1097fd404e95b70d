/*
 * Chooses the writers for the run's POST_DATA_FILE code and handles opening, closing and element
 * rows common to the formats. set_output_file_type must run before a result file is opened,
 * because post_file_open and post_file_close work through the table it fills. Codes without
 * writers get slots that stop the run when called, so selecting such a code does no harm until
 * something is written. For the formats that share one result file, opening and closing here do
 * nothing.
 */
#include "formats/output_file_type.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "formats/abaqus_post.h"
#include "formats/femap_post.h"
#include "formats/ideas_post.h"
#include "formats/nastran_post.h"
#include "formats/shared_file_post.h"
#include "formats/vuzav_post.h"

_FILE_TYPE output_file_type = {};

namespace {

// True while the table holds the writer set of the run's format.
bool writers_set = false;

// Declared noreturn, so EXIT must never come back; the slots below rely on this.
[[noreturn]] void no_writer() {
  error_message("**** POST_DATA_FILE %d: result files of this format are not defined: the code names no result "
                "format. Job stops. ****\n",
                post_data_file);
  EXIT(1);
}

// Every slot of a format without a writer set stops the run when called
// (write_elem_data, shared by all formats, stays).
void set_stopping_slots(_FILE_TYPE &t) {
  // Lambdas without captures convert to plain function pointers, so each parameter list must match
  // its slot. A slot added to _FILE_TYPE needs a line here too, or it stays null for these codes.
  t.write_file_header = [](FILE *, postfile_type) { no_writer(); };
  t.write_file_footer = [](FILE *) { no_writer(); };
  t.write_terminator = [](FILE *) { no_writer(); };
  t.write_terminator2 = [](FILE *) { no_writer(); };
  t.write_node_header = [](FILE *) { no_writer(); };
  t.write_node = [](FILE *, int, double *) { no_writer(); };
  t.write_v_element_header = [](FILE *) { no_writer(); };
  t.write_v_element = [](FILE *, int, _V_ELEMENT_TYPE *, int *, int, double) { no_writer(); };
  t.write_s_element = [](FILE *, int, _S_ELEMENT_TYPE *, int *, int) { no_writer(); };
  t.write_l_element = [](FILE *, int, int *, int) { no_writer(); };
  t.write_step = [](FILE *, int, int, double) { no_writer(); };
  t.write_eval_header = [](FILE *, int, int, double, char *, int) { no_writer(); };
  t.write_nval_header = [](FILE *, int, int, double, char *, int) { no_writer(); };
  t.write_DISP_header = [](FILE *, int, int, double, char *, int) { no_writer(); };
  t.write_nval_data = [](FILE *, int, int, double *) { no_writer(); };
  t.write_eval_data = [](FILE *, int, int, double *, int) { no_writer(); };
  t.write_disp_data = [](FILE *, int, double *) { no_writer(); };
  t.file_terminator = [](_FFILE *) { no_writer(); };
  t.post_data_output = [](FILE *, int, char *, int, int, double) { no_writer(); };
  t.set_stored_area = [](int, int, int, int, int, int) { no_writer(); };
}

}  // namespace

bool result_writers_built() { return writers_set; }

namespace {

// One template serves volume and surface types, as each format overloads its test for both. Codes
// not listed return null, meaning no objection to the type. A format that gains an element code
// table needs a case here.
template <class Type>
const char *without_code(const Type *type) {
  switch (post_data_file) {
    case 1:
    case 11: return IDEAS_has_element_code(type) ? nullptr : "I-DEAS";
    case 3: return NASTRAN_has_element_code(type) ? nullptr : "NASTRAN";
    case 5: return FEMAP_has_element_code(type) ? nullptr : "FEMAP";
    case 7: return ABAQUS_has_element_code(type) ? nullptr : "ABAQUS";
    default: return nullptr;
  }
}

}  // namespace

const char *result_format_without_code_for(const _V_ELEMENT_TYPE *type) { return without_code(type); }
const char *result_format_without_code_for(const _S_ELEMENT_TYPE *type) { return without_code(type); }

bool shared_result_file() { return post_data_file == 6 || post_data_file == 9; }

void set_output_file_type() {
  // Clearing first keeps slots of an earlier selection from surviving where the new writer set
  // leaves them unset. write_elem_data is assigned after the clearing and before the switch, so it
  // is present for every code.
  output_file_type = _FILE_TYPE{};
  output_file_type.write_elem_data = write_elem_data;
  writers_set = false;
  switch (post_data_file) {
    case 2:
    case 12:
    case 15:
      set_VUZAV_type();
      writers_set = true;
      return;
    case 1:
    // Code 11 starts with the I-DEAS writers because its geometry is in that form;
    // set_PROSTAR_type swaps the result slots later.
    case 11:
      set_IDEAS_type();
      writers_set = true;
      return;
    case 3:
      set_NASTRAN_type();
      writers_set = true;
      return;
    case 4:
      set_DUDIV_type();
      writers_set = true;
      return;
    case 5:
      set_FEMAP_type(post_data_file);
      writers_set = true;
      return;
    case 7:
      set_ABAQUS_type();
      writers_set = true;
      return;
    case 6:
      set_CADAS_type();
      writers_set = true;
      return;
    case 9:
      set_HYPERVIEW_type();
      writers_set = true;
      return;
    default:
      break;
  }
  // Reached only through the default case, with writers_set still false.
  set_stopping_slots(output_file_type);
}

void post_file_open(_FFILE *file, postfile_type which) {
  if (shared_result_file()) return;
  FILE *fp = ffile_open(file, "w");
  // The slot is tested because a writer set may leave it null.
  if (output_file_type.write_file_header) output_file_type.write_file_header(fp, which);
}

// The parameter is a copy of the caller's pointer, so the caller must store the returned null to
// drop its stale handle. Shared-file formats return before anything is closed or freed.
_FFILE *post_file_close(_FFILE *file) {
  if (shared_result_file() || file == nullptr) return nullptr;
  // Runs before the close because the terminator may still write closing lines to the open stream.
  if ((post_data_file == 3 || post_data_file == 4) && output_file_type.file_terminator)
    output_file_type.file_terminator(file);
  ffile_close(file);
  // The name belongs to the handle and must be freed while the handle still exists.
  FREE(&file->name, "ffile->name");
  FREE(&file, "ffile");
  return nullptr;
}

// Builds the row in memory. With narrow fields and comma = 1, ids 7 and 3 and the value 1.5 give 8
// + 2 + 8 characters for the ids, 1 + 13 for the value and a newline, so 33 is returned.
int format_elem_data(char *row, int room, int id1, int id2, int n, const double *values, int comma) {
  bool any = false;
  for (int i = 0; i < n; ++i)
    if (!(values[i] == 0.0)) any = true;
  if (!any) return 0;
  const int wide = post_file_out.WIDE;
  const bool c = comma == 1;
  int at = 0;
  auto put = [&](int written) {
    // snprintf returns the length it wanted, so a result equal to the remaining room already means
    // the text was cut to fit the terminating zero. Stopping here keeps at below room for the next
    // piece.
    if (written < 0 || written >= room - at) {
      error_message("**** an element data row of %d values does not fit %d characters ****\n", n, room);
      EXIT(1);
    }
    at += written;
  };
  if (wide == 2)
    put(snprintf(row, static_cast<size_t>(room), c ? "%12d, %12d" : "%12d %12d", id1, id2));
  else
    put(snprintf(row, static_cast<size_t>(room), c ? "%8d, %8d" : "%8d %8d", id1, id2));
  // The comma form puts the comma before each value: one field per heading,
  // none empty at the end of the row.
  const char *format = wide != 0 ? (c ? ",%16.8e" : "%16.8e") : (c ? ",%13.5e" : "%13.5e");
  for (int i = 0; i < n; ++i) put(snprintf(row + at, static_cast<size_t>(room - at), format, values[i]));
  put(snprintf(row + at, static_cast<size_t>(room - at), "\n"));
  return at;
}

void write_elem_data(FILE *file, int id1, int id2, int n, double *values, int comma) {
  char row[ELEM_DATA_ROW_ROOM];
  const int length = format_elem_data(row, ELEM_DATA_ROW_ROOM, id1, id2, n, values, comma);
  // A length of 0 marks a row of zeros, for which nothing is written, not even an empty line.
  if (length > 0) fwrite(row, 1, static_cast<size_t>(length), file);
}
