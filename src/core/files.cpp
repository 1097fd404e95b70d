#include "core/files.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/kav_io.h"
#include "core/run_log.h"

char *run_directory = nullptr;
std::string name_control_input = "input";

char log_path[256] = "";
char start_time[26] = "";
char end_time[26] = "";
_FFILE ffile_alloc_out = {nullptr, nullptr, FFILE_TEXT, FFILE_CLOSED, nullptr, nullptr, 0, 327600, 0, 0};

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

bool check_file_open() {
  return ffile_check && ffile_check->fp && (ffile_check->state == FFILE_READING || ffile_check->state == FFILE_WRITING);
}

void error_message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char text[2048];
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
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

std::string path_in_run_directory(const char *name) {
  std::string path = run_directory ? run_directory : "";
  path += name;
  return path;
}

constexpr size_t BINARY_STREAM_BUFFER = 128u << 10;

static FILE *open_record(_FFILE *file, const char *mode, bool quiet) {
  if (file->state == FFILE_DISABLED) {
    file->fp = nullptr;
    return nullptr;
  }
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
    if (file->buffer == nullptr) file->buffer = static_cast<char *>(malloc(BINARY_STREAM_BUFFER));
    if (file->buffer != nullptr) setvbuf(fp, file->buffer, _IOFBF, BINARY_STREAM_BUFFER);
  }
  file->fp = fp;
  file->state = (mode[0] == 'r') ? FFILE_READING : FFILE_WRITING;
  file->line_count = 0;
  return fp;
}

FILE *ffile_open(_FFILE *file, const char *mode) { return open_record(file, mode, false); }
FILE *ffile_open2(_FFILE *file, const char *mode) { return open_record(file, mode, true); }

long ffile_bytes_to_end(_FFILE *file) {
  const long here = ftell(file->fp);
  fseek(file->fp, 0, SEEK_END);
  const long end = ftell(file->fp);
  fseek(file->fp, here, SEEK_SET);
  return end - here;
}

void ffile_close(_FFILE *file) {
  if (file == nullptr) return;
  if (file->state != FFILE_READING && file->state != FFILE_WRITING) return;
  if (file == ffile_check) {
    set_signal_check_descriptor(-1);
    KavIO::setCheckFile(nullptr);
  }
  if (file == ffile::print_json) set_signal_json_descriptor(-1);
  bool writing = file->state == FFILE_WRITING;
  int failed = file->fp ? fclose(file->fp) : 0;
  free(file->buffer);
  file->buffer = nullptr;
  file->state = FFILE_CLOSED;
  // Data that could not be flushed to the disk is lost: that is an error, not
  // a completed write. The check file itself can only be closed.
  if (failed != 0 && writing && file != ffile_check) {
    error_message("****  file %s cannot be written **** \n", file->name);
    EXIT(1);
  }
}

FILE *fopen_dir(const char *name, const char *mode) { return fopen(path_in_run_directory(name).c_str(), mode); }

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

static void close_and_release(_FFILE **file) {
  if (*file == nullptr) return;
  ffile_close(*file);
  FREE(file, "ffile");
}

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
  ffile_close(&ffile_alloc_out);
}

FILE *open_alloc_file() {
  if (ffile_alloc_out.name == nullptr) ffile_alloc_out.name = const_cast<char *>("alloc_out");
  ffile_alloc_out.block_size = 327600;
  return ffile_open(&ffile_alloc_out, "w+");
}
