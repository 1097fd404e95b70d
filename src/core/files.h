// The table of named files. Every file of the system is used through an
// _FFILE record: stream, name relative to the run directory, kind, state and
// the count of lines read (quoted as the card number by error messages).
#pragma once
#include <cstdio>
#include <string>

typedef int TEXT_OR_BINARY;
enum { FFILE_TEXT = 0, FFILE_BINARY = 1 };
enum { FFILE_CLOSED = 0, FFILE_READING = 1, FFILE_WRITING = 2, FFILE_DISABLED = 3 };

struct _FFILE {
  FILE *fp;
  char *name;
  TEXT_OR_BINARY text_or_binary;
  int state;
  char *buffer;
  char *cursor;
  long bytes_left;
  int block_size;
  int blocked;
  int line_count;
};

// Command line (set by the entry point).
extern char *run_directory;
extern std::string name_control_input;

extern char log_path[256];
extern char start_time[26];
extern char end_time[26];
extern _FFILE ffile_alloc_out;

// Work-file table, created by ffile_set in this order.
extern _FFILE *ffile_control_input, *ffile_check, *ffile_mesh_gen, *ffile_mesh_data;
extern _FFILE *ffile_element_h_matrices, *ffile_element_hi_matrices, *ffile_element_c_matrices;
extern _FFILE *ffile_element_e_matrices, *ffile_element_q_matrices;
extern _FFILE *ffile_system_matrices, *ffile_r_matrix, *ffile_t_matrix, *ffile_source_matrix;
extern _FFILE *ffile_solutions, *ffile_old_solutions, *ffile_print_out;
extern _FFILE *ffile_potentials, *ffile_load_vector, *ffile_tmp, *ffile_history, *ffile_fcheck;
extern _FFILE *ffile_flux, *ffile_current_flux, *ffile_motion, *ffile_cyclic_source, *ffile_PSIM;
extern _FFILE *ffile_log;

// Post-processing files, created by ffile_post_set.
extern _FFILE *ffile_post_geom, *ffile_post_b_surf, *ffile_post_tr_inter, *ffile_post_current;
extern _FFILE *ffile_post_magnetic, *ffile_post_magnetization, *ffile_post_forceJB, *ffile_post_force;
extern _FFILE *ffile_post_torque_to_nodes, *ffile_post_disp, *ffile_post_elem, *ffile_post_s_current;
extern _FFILE *ffile_post_heat, *ffile_post_s_heat, *ffile_post_electric, *ffile_post_iron_loss;
extern _FFILE *ffile_post_coil_current, *ffile_post_coil_force, *ffile_post_b_integ;
// The shared result file of the run (one file for every data set in some
// result formats) while it is open, else null; opened by the output phase.
extern _FFILE *ffile_CADAS_post;

// Surface-defined coil file (owned by the field sources, released with the table).
extern _FFILE *ffile_s_def_coil;

namespace ffile {
// "output.json"; the JSON document writes it once and closes it (ffile::close).
extern _FFILE *print_json;
}  // namespace ffile

_FFILE *ffile_create(const char *name, TEXT_OR_BINARY kind);
FILE *ffile_open(_FFILE *file, const char *mode);
FILE *ffile_open2(_FFILE *file, const char *mode);
// Closes the file. A file written to whose data did not all reach the disk
// (a write failed earlier, or the last flush fails) stops the run with status
// 1 and a message naming the file.
void ffile_close(_FFILE *file);
// The same close, which reports the failed write (standard error, and the
// check file unless it is the one that failed) and returns false instead of
// stopping.
bool ffile_close_checked(_FFILE *file);
// Flushes every stream open for writing only and tests every stream open for
// writing for a failed write: the first such file stops the run (status 1, a
// message naming it; for the check file on standard error only). Called
// before the run reports anything as complete.
void ffile_check_writes();
// Bytes from the stream's present position to the end of the file (the
// position is kept); a reader tests a count from the file against it before
// allocating.
long ffile_bytes_to_end(_FFILE *file);
FILE *fopen_dir(const char *name, const char *mode);
// For a text input just opened for reading: a file that is UTF-16, has
// CR-only line ends or holds binary data stops the run with a message naming
// the file (no bytes of it echoed). Files that are not regular are passed.
void check_text_input(FILE *fp, const char *name);
// The path of a name inside the run directory (prefix joined without separator).
std::string path_in_run_directory(const char *name);
void ffile_set();
void ffile_post_set(int file_type);
// Opens "check" for writing, line-buffered, and tells the signal handler.
void open_check_file();
void clear_files();
FILE *open_alloc_file();

// True while the check file is open (its stream can take messages).
bool check_file_open();
// Writes the same formatted message to standard error and, when open, the check file.
void error_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A warning: what the run does that its user would not expect. Written to
// standard error and, when open, the check file like error_message (but not
// kept as error text), and handed to warning_record (the "WARNINGS" list of
// "output.json", when the JSON document is installed).
void warning_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Receives the text of every warning_message; null: nobody keeps them.
extern void (*warning_record)(const char *text);

// Fixed names of files whose records other subsystems create.
extern const char *const name_deform_mesh, *const name_deform_mesh2D, *const name_playmodel_solutions;
extern const char *const name_post_cad, *const name_post_hwascii, *const name_pre_geom, *const name_pre_geom2D;
extern const char *const name_rotor_mesh, *const name_rotor_mesh2D, *const name_time_correction_solutions;
extern const char *const name_solutions_fft, *const name_field_souces_fft, *const name_solutions_force;
extern const char *const name_solutions_force_fft, *const name_ce_matrix_members;
