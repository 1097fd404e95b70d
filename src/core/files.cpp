/*
 * Gives each named file a record and takes it through open, use and close, so that a write that
 * did not reach the disk ends the run instead of passing unseen. ffile_set and ffile_post_set make
 * the records, and open_record turns one into a stream and enters writable streams in a list
 * guarded by a mutex. ffile_check_writes tests the streams on that list, and ffile_close_checked
 * takes them off it. Messages go to standard error and also to the check file, but only between
 * open_check_file and the close of that file.
 */
#include "core/files.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/kav_io.h"
#include "core/run_log.h"
#include "core/written_files.h"

char *run_directory = nullptr;
std::string name_control_input = "input";

char log_path[256] = "";
char start_time[26] = "";
char end_time[26] = "";
// A static record with no name until open_alloc_file sets one; it does not come from ffile_create,
// so it can be used before ffile_set has run.
_FFILE ffile_alloc_out = {nullptr, nullptr, FFILE_TEXT, FFILE_CLOSED, nullptr, nullptr, 0, 327600, 0, 0};

// Static storage makes these pointers null until ffile_set fills them; check_file_open relies on
// this when a message is written early.
_FFILE *ffile_control_input, *ffile_check, *ffile_mesh_gen, *ffile_mesh_data;
_FFILE *ffile_element_h_matrices, *ffile_element_hi_matrices, *ffile_element_c_matrices;
_FFILE *ffile_element_e_matrices, *ffile_element_q_matrices;
_FFILE *ffile_system_matrices, *ffile_r_matrix, *ffile_t_matrix, *ffile_source_matrix;
_FFILE *ffile_solutions, *ffile_old_solutions, *ffile_print_out;
_FFILE *ffile_potentials, *ffile_load_vector, *ffile_tmp, *ffile_history, *ffile_fcheck;
_FFILE *ffile_flux, *ffile_current_flux, *ffile_motion, *ffile_cyclic_source, *ffile_PSIM;
_FFILE *ffile_log;

_FFILE *ffile_post_geom, *ffile_post_b_surf, *ffile_post_tr_inter, *ffile_post_current;
_FFILE *ffile_post_magnetic, *ffile_post_magnetization, *ffile_post_forceJB, *ffile_post_force;
_FFILE *ffile_post_torque_to_nodes, *ffile_post_disp, *ffile_post_elem, *ffile_post_s_current;
_FFILE *ffile_post_heat, *ffile_post_s_heat, *ffile_post_electric, *ffile_post_iron_loss;
_FFILE *ffile_CADAS_post = nullptr;
_FFILE *ffile_post_coil_current, *ffile_post_coil_force, *ffile_post_b_integ;

_FFILE *ffile_s_def_coil = nullptr;

namespace ffile {
_FFILE *print_json = nullptr;
}

const char *const name_deform_mesh = "deform_mesh";
const char *const name_deform_mesh2D = "deform_mesh2D";
const char *const name_playmodel_solutions = "playmodel_solutions";
const char *const name_post_cad = "post.cad";
const char *const name_post_hwascii = "post.hwascii";
const char *const name_pre_geom = "pre_geom";
const char *const name_pre_geom2D = "pre_geom2D";
const char *const name_rotor_mesh = "rotor_mesh";
const char *const name_rotor_mesh2D = "rotor_mesh2D";
const char *const name_time_correction_solutions = "time_correction_solutions";
const char *const name_solutions_fft = "solutions_fft";
const char *const name_field_souces_fft = "field_souces_fft";
const char *const name_solutions_force = "solutions_force";
const char *const name_solutions_force_fft = "solutions_force_fft";
const char *const name_ce_matrix_members = "ce_matrix_members";

// The state is tested as well as the stream, because ffile_close_checked leaves fp non-null after
// the close.
bool check_file_open() {
  return ffile_check && ffile_check->fp && (ffile_check->state == FFILE_READING || ffile_check->state == FFILE_WRITING);
}

// Bytes that are not text (control bytes other than line end and tab, and
// bytes that do not form UTF-8), as a message may quote them from a file
// that is not text: each run of them becomes a short description, so that
// no binary data reaches the terminal. Returns false when the text is clean.
static bool replace_binary_runs(const char *text, std::string &clean) {
  // The bytes 'a', 0x80, 0x81, 'b' come out as "a<2 bytes that are not text>b". The result is
  // appended to clean, so the caller passes an empty string.
  bool changed = false;
  size_t i = 0;
  const size_t n = strlen(text);
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xF4) {
      // The lead byte tells how many continuation bytes follow: 0xC3 needs one, 0xE2 two, 0xF0
      // three. A sequence cut short by the end of the text fails the bound below and counts as
      // binary.
      const size_t follow = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
      bool ok = i + follow < n;
      for (size_t k = 1; ok && k <= follow; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (ok) len = follow + 1;
    }
    if (len > 0) {
      clean.append(text + i, len);
      i += len;
      continue;
    }
    // The run ends only at an ASCII text byte or at the end, so a valid multi-byte character
    // directly behind a bad byte is counted into the run.
    size_t j = i;
    while (j < n) {
      const unsigned char d = static_cast<unsigned char>(text[j]);
      if (d == '\n' || d == '\t' || (d >= 0x20 && d < 0x7F)) break;
      ++j;
    }
    if (j == i) j = i + 1;
    clean += "<" + std::to_string(j - i) + " bytes that are not text>";
    changed = true;
    i = j;
  }
  return changed;
}

void error_message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char text[2048];
  // The message is formatted into memory first, because binary bytes can only be found in the
  // finished text. The replacement is used only if the whole message fitted, at most 2047 bytes.
  const int length = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::string clean;
  if (length >= 0 && static_cast<size_t>(length) < sizeof(text) && replace_binary_runs(text, clean)) {
    note_error_text(clean.c_str());
    fputs(clean.c_str(), stderr);
    if (check_file_open()) {
      fputs(clean.c_str(), ffile_check->fp);
      fflush(ffile_check->fp);
    }
    return;
  }
  // The ordinary path formats again for each stream, so a message longer than the buffer is
  // printed in full while the noted text is cut. Every pass needs its own va_start, since vfprintf
  // uses up the argument list.
  note_error_text(text);
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  if (check_file_open()) {
    va_start(args, format);
    vfprintf(ffile_check->fp, format, args);
    va_end(args);
    fflush(ffile_check->fp);
  }
}

void (*warning_record)(const char *text) = nullptr;

// Unlike error_message this formats once: a warning is cut at 2047 bytes everywhere, and its bytes
// are passed on without the binary replacement.
void warning_message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char text[2048];
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  fputs(text, stderr);
  if (check_file_open()) {
    fputs(text, ffile_check->fp);
    fflush(ffile_check->fp);
  }
  if (warning_record != nullptr) warning_record(text);
}

// The name is copied with its terminator, so the caller's string need not outlive the call. No
// file is touched here; the first open does that.
_FFILE *ffile_create(const char *name, TEXT_OR_BINARY kind) {
  _FFILE *f = static_cast<_FFILE *>(CALLOC(1, sizeof(_FFILE), "ffile"));
  size_t len = strlen(name);
  f->name = static_cast<char *>(CALLOC(len + 1, 1, "ffile->name"));
  memcpy(f->name, name, len + 1);
  f->text_or_binary = kind;
  f->state = FFILE_CLOSED;
  f->blocked = 0;
  f->block_size = 327600;
  return f;
}

// A run directory must bring its own trailing slash: "/data/run/" and "check" give
// "/data/run/check", while "/data/run" would give "/data/runcheck". A null directory leaves the
// bare name.
std::string path_in_run_directory(const char *name) {
  std::string path = run_directory ? run_directory : "";
  path += name;
  return path;
}

void check_text_input(FILE *fp, const char *name) {
  struct stat st;
  if (fp == nullptr || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Read beside the stream (pread), so that its buffer and position stay
  // untouched.
  unsigned char head[4096];
  // Only the first 4096 bytes are judged, so a problem further on is not noticed here. An empty
  // file gives 0 and passes.
  const ssize_t got = pread(fileno(fp), head, sizeof(head), 0);
  if (got <= 0) return;
  const size_t n = static_cast<size_t>(got);
  const std::string problem = KavIO::textFileProblem(head, n);
  if (problem.empty()) return;
  error_message("****  file %s cannot be read as text: %s **** \n", name, problem.c_str());
  EXIT(1);
}

constexpr size_t BINARY_STREAM_BUFFER = 128u << 10;

namespace {
// The streams open for writing, with the names of their files: a write that
// failed (a full disk, a file that refuses data) leaves its stream's error
// mark, which ffile_check_writes finds before the run reports success.
struct OpenWrite {
  FILE *fp;
  std::string name;
  bool write_only;  // opened "w" or "a": buffered data may be flushed at any time
};
// The list is built on first use. Callers hold open_writes_mutex for as long as they use the
// reference.
std::vector<OpenWrite> &open_writes() {
  static std::vector<OpenWrite> list;
  return list;
}
std::mutex open_writes_mutex;

// The '+' makes "r+" count as writing too; "r" and "rb" do not.
bool writes_to(const char *mode) {
  return std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr || std::strchr(mode, '+') != nullptr;
}

void note_open_write(FILE *fp, const char *name, const char *mode) {
  if (fp == nullptr || !writes_to(mode)) return;
  std::lock_guard<std::mutex> lock(open_writes_mutex);
  open_writes().push_back({fp, name, std::strchr(mode, '+') == nullptr});
}

// Must run before fclose: afterwards the list would hold a dead pointer, and a later fopen may
// return the same address for another file. A stream opened only for reading is not listed, and
// the search then changes nothing.
void forget_open_write(FILE *fp) {
  if (fp == nullptr) return;
  std::lock_guard<std::mutex> lock(open_writes_mutex);
  auto &list = open_writes();
  for (size_t k = 0; k < list.size(); ++k)
    if (list[k].fp == fp) {
      list.erase(list.begin() + static_cast<long>(k));
      return;
    }
}

// The message of a file whose data did not reach the disk. The check file
// cannot carry its own failure: that message goes to standard error only.
void write_failure_message(const char *name, bool check_file) {
  char text[512];
  snprintf(text, sizeof(text),
           "****  file %s cannot be written **** \n"
           "A write to \"%s\" in the run directory failed (the disk may be full, or the file refuses data): its "
           "contents are incomplete and the run stops.\n",
           name, name);
  if (check_file) {
    static bool said = false;  // the check file fails again when the stop closes it
    if (said) return;
    said = true;
    note_error_text(text);
    fputs(text, stderr);
  } else {
    // Passed as an argument and not as the format, so that a percent sign in a file name is
    // printed as it stands.
    error_message("%s", text);
  }
}
}  // namespace

void ffile_check_writes() {
  // The name is copied out and the lock released before the message and EXIT: a stop closes files,
  // and forget_open_write takes this same mutex, which would block for good if it were still held
  // here.
  std::string failed;
  bool check_failed = false;
  {
    std::lock_guard<std::mutex> lock(open_writes_mutex);
    for (const OpenWrite &w : open_writes()) {
      // Update streams ("r+", "w+") are not flushed, because fflush is undefined after a read on
      // them; for those only the error mark counts. The loop goes on after a failure, so the
      // remaining streams are still flushed, but just the first failure is named.
      bool bad = w.write_only && fflush(w.fp) != 0;
      if (ferror(w.fp)) bad = true;
      if (bad && failed.empty()) {
        failed = w.name;
        check_failed = ffile_check != nullptr && w.fp == ffile_check->fp;
      }
    }
  }
  if (failed.empty()) return;
  write_failure_message(failed.c_str(), check_failed);
  EXIT(1);
}

bool ffile_close_checked(_FFILE *file) {
  if (file == nullptr) return true;
  // Closing twice, or closing a disabled record, does nothing and counts as success; a disabled
  // record stays disabled.
  if (file->state != FFILE_READING && file->state != FFILE_WRITING) return true;
  if (file == ffile_check) {
    // Both users of the check file let go of it before fclose. Otherwise a signal could write to a
    // descriptor that is closed or already belongs to another file.
    set_signal_check_descriptor(-1);
    KavIO::setCheckFile(nullptr);
  }
  if (file == ffile::print_json) set_signal_json_descriptor(-1);
  bool failed = false;
  if (file->fp != nullptr) {
    forget_open_write(file->fp);
    // A write that failed earlier leaves the stream's error mark; data that
    // cannot be flushed now makes fclose fail.
    bool writing = file->state == FFILE_WRITING;
    // The mark has to be read before fclose, which ends the stream. It matters because a later
    // flush can succeed although an earlier write was lost.
    bool marked = ferror(file->fp) != 0;
    bool closed = fclose(file->fp) == 0;
    failed = writing && (marked || !closed);
  }
  // The stream pointer is kept: callers test it to learn whether the file
  // was opened before (it is not used once the state is closed).
  free(file->buffer);
  // The buffer was given to the stream by setvbuf and fclose still flushes through it, so it is
  // freed only after the close. Null lets the next open allocate a new one.
  file->buffer = nullptr;
  file->state = FFILE_CLOSED;
  if (failed) write_failure_message(file->name, file == ffile_check);
  return !failed;
}

static FILE *open_record(_FFILE *file, const char *mode, bool quiet) {
  // A disabled file yields null without a message even through ffile_open, so callers have to
  // expect null from either open function.
  if (file->state == FFILE_DISABLED) {
    file->fp = nullptr;
    return nullptr;
  }
  // A record that is already open is rewound and keeps its stream; the mode is ignored, so asking
  // for "w" here does not empty the file.
  if (file->state == FFILE_READING || file->state == FFILE_WRITING) {
    blocked_rewind(file);
    file->line_count = 0;
    return file->fp;
  }
  std::string path = path_in_run_directory(file->name);
  FILE *fp = fopen(path.c_str(), mode);
  if (fp == nullptr) {
    file->fp = nullptr;
    if (quiet) return nullptr;
    error_message("****  file %s cannot be opened **** \n", file->name);
    EXIT(1);
  }
  // Binary work files move tens of megabytes in short records: a larger
  // stream buffer than the system's page-sized one saves most of the calls
  // into the system. The buffer lives until the file is closed.
  if (file->text_or_binary == FFILE_BINARY) {
    // If the allocation fails the stream keeps its default buffer and is merely slower. setvbuf
    // has to come before the first read or write on the stream.
    if (file->buffer == nullptr) file->buffer = static_cast<char *>(malloc(BINARY_STREAM_BUFFER));
    if (file->buffer != nullptr) setvbuf(fp, file->buffer, _IOFBF, BINARY_STREAM_BUFFER);
  }
  // This stops the run even when quiet is set: quiet covers only a file that cannot be opened.
  if (file->text_or_binary == FFILE_TEXT && strcmp(mode, "r") == 0) check_text_input(fp, file->name);
  file->fp = fp;
  note_open_write(fp, file->name, mode);
  // Only the first letter decides: "r+" gives FFILE_READING and "w+" gives FFILE_WRITING.
  file->state = (mode[0] == 'r') ? FFILE_READING : FFILE_WRITING;
  file->line_count = 0;
  return fp;
}

FILE *ffile_open(_FFILE *file, const char *mode) { return open_record(file, mode, false); }
FILE *ffile_open2(_FFILE *file, const char *mode) { return open_record(file, mode, true); }

// The stream must be open. At position 100 of a 1000-byte file the result is 900.
long ffile_bytes_to_end(_FFILE *file) {
  const long here = ftell(file->fp);
  fseek(file->fp, 0, SEEK_END);
  const long end = ftell(file->fp);
  fseek(file->fp, here, SEEK_SET);
  return end - here;
}

void ffile_close(_FFILE *file) {
  // Data that could not be written to the disk is lost: that is an error, not
  // a completed write.
  if (!ffile_close_checked(file)) EXIT(1);
}

// These streams have no record and are not on the list of open writes, so ffile_check_writes does
// not see them; fclose_written makes the same test when they are closed.
FILE *fopen_dir(const char *name, const char *mode) { return fopen(path_in_run_directory(name).c_str(), mode); }

void fclose_written(FILE *fp, const char *name) {
  if (fp == nullptr) return;
  const bool marked = ferror(fp) != 0;
  const bool closed = fclose(fp) == 0;
  if (marked || !closed) {
    write_failure_message(name, false);
    EXIT(1);
  }
}

// Needs name_control_input in its final form, because the name is copied. A second call would
// replace the pointers without releasing the first records.
void ffile_set() {
  ffile_control_input = ffile_create(name_control_input.c_str(), FFILE_TEXT);
  ffile_check = ffile_create("check", FFILE_TEXT);
  ffile_mesh_gen = ffile_create("2D_to_3D", FFILE_TEXT);
  ffile_mesh_data = ffile_create("mesh_data", FFILE_BINARY);
  ffile_element_h_matrices = ffile_create("element_h_matrices", FFILE_BINARY);
  ffile_element_hi_matrices = ffile_create("element_hi_matrices", FFILE_BINARY);
  ffile_element_c_matrices = ffile_create("element_c_matrices", FFILE_BINARY);
  ffile_element_e_matrices = ffile_create("element_e_matrices", FFILE_BINARY);
  ffile_element_q_matrices = ffile_create("element_q_matrices", FFILE_BINARY);
  ffile_system_matrices = ffile_create("system_matrices", FFILE_BINARY);
  ffile_r_matrix = ffile_create("system_r_matrix", FFILE_BINARY);
  ffile_t_matrix = ffile_create("system_t_matrix", FFILE_BINARY);
  ffile_source_matrix = ffile_create("source_matrix", FFILE_BINARY);
  ffile_solutions = ffile_create("solutions", FFILE_BINARY);
  ffile_old_solutions = ffile_create("old_solutions", FFILE_BINARY);
  ffile_print_out = ffile_create("output", FFILE_TEXT);
  ffile::print_json = ffile_create("output.json", FFILE_TEXT);
  ffile_potentials = ffile_create("potentials", FFILE_BINARY);
  ffile_load_vector = ffile_create("load_vector", FFILE_BINARY);
  ffile_tmp = ffile_create("tmp", FFILE_TEXT);
  ffile_history = ffile_create("history", FFILE_TEXT);
  ffile_fcheck = ffile_create("fcheck", FFILE_TEXT);
  ffile_flux = ffile_create("flux", FFILE_TEXT);
  ffile_current_flux = ffile_create("current_flux", FFILE_TEXT);
  ffile_motion = ffile_create("motion", FFILE_TEXT);
  ffile_cyclic_source = ffile_create("cyclic_source", FFILE_BINARY);
  ffile_PSIM = ffile_create("PSIMout", FFILE_TEXT);
  ffile_log = ffile_create("kav.log", FFILE_TEXT);
}

// The argument is not used: the same records are made for every value.
void ffile_post_set(int) {
  ffile_post_geom = ffile_create("post_geom", FFILE_TEXT);
  ffile_post_b_surf = ffile_create("boundary_surface", FFILE_TEXT);
  ffile_post_tr_inter = ffile_create("t_r_interface", FFILE_TEXT);
  ffile_post_current = ffile_create("current", FFILE_TEXT);
  ffile_post_magnetic = ffile_create("magnetic", FFILE_TEXT);
  ffile_post_magnetization = ffile_create("magnetization", FFILE_TEXT);
  ffile_post_forceJB = ffile_create("force_J_B", FFILE_TEXT);
  ffile_post_force = ffile_create("force", FFILE_TEXT);
  ffile_post_torque_to_nodes = ffile_create("torque_to_nodes", FFILE_TEXT);
  ffile_post_disp = ffile_create("disp", FFILE_TEXT);
  ffile_post_elem = ffile_create("elem", FFILE_TEXT);
  ffile_post_s_current = ffile_create("surface_current", FFILE_TEXT);
  ffile_post_heat = ffile_create("heat", FFILE_TEXT);
  ffile_post_s_heat = ffile_create("surface_heat", FFILE_TEXT);
  ffile_post_electric = ffile_create("electric", FFILE_TEXT);
  ffile_post_iron_loss = ffile_create("iron_loss", FFILE_TEXT);
  ffile_post_coil_current = ffile_create("COIL_current", FFILE_TEXT);
  ffile_post_coil_force = ffile_create("COIL_force", FFILE_TEXT);
  ffile_post_b_integ = ffile_create("B_integ", FFILE_TEXT);
}

void open_check_file() {
  ffile_open(ffile_check, "w");
  KavIO::setCheckFile(ffile_check->fp);
  // Line-buffered, so that the check file shows how far the run got even when
  // a signal ends it; the handler writes its line on the descriptor itself.
  setvbuf(ffile_check->fp, nullptr, _IOLBF, 0);
  set_signal_check_descriptor(fileno(ffile_check->fp));
}

// A failed write stops the run inside ffile_close, before the record is released.
static void close_and_release(_FFILE **file) {
  if (*file == nullptr) return;
  ffile_close(*file);
  FREE(file, "ffile");
}

// The table holds the addresses of the pointers because FREE takes the address. Entries never
// created are null and skipped, such as ffile_post_geom when ffile_post_set has not run.
void clear_files() {
  _FFILE **records[] = {&ffile_control_input,      &ffile_check,
                        &ffile_mesh_gen,           &ffile_mesh_data,
                        &ffile_element_h_matrices, &ffile_element_hi_matrices,
                        &ffile_element_c_matrices, &ffile_element_e_matrices,
                        &ffile_element_q_matrices, &ffile_system_matrices,
                        &ffile_r_matrix,           &ffile_t_matrix,
                        &ffile_source_matrix,      &ffile_solutions,
                        &ffile_old_solutions,      &ffile_print_out,
                        &ffile::print_json,        &ffile_post_geom,
                        &ffile_post_torque_to_nodes, &ffile_potentials,
                        &ffile_load_vector,        &ffile_tmp,
                        &ffile_history,            &ffile_fcheck,
                        &ffile_s_def_coil,         &ffile_post_elem,
                        &ffile_motion,             &ffile_cyclic_source,
                        &ffile_PSIM};
  for (_FFILE **r : records) close_and_release(r);
  // Closed but not freed, as the record is static and its name a string literal.
  ffile_close(&ffile_alloc_out);
}

FILE *open_alloc_file() {
  if (ffile_alloc_out.name == nullptr) ffile_alloc_out.name = const_cast<char *>("alloc_out");
  ffile_alloc_out.block_size = 327600;
  // With "w+" the trace can be read back after writing; a further call while it is open rewinds
  // it.
  return ffile_open(&ffile_alloc_out, "w+");
}
