/*
 * Turns the words after a HISTORY line into a linked list of terms and prints, at each output
 * call, the numbers those terms point to. A term's name is interpreted twice with the same
 * helpers: known_term decides at reading time whether it is accepted, and set_hist_term later
 * works out which element of a caller's array it shows. The order of calls is set_history_file,
 * then the bindings, then output_history, and free_history last. history_material_index must be
 * set before the section is read if it names materials. While history is null, the binding, output
 * and free calls return at once.
 */
#include "core/history.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/text_input.h"

_HISTORY *history = nullptr;
int (*history_material_index)(int id) = nullptr;

namespace {

// Reset whenever a section is found, so a newly opened history file gets its own heading lines.
bool first_output = true;

bool starts_with(const char *name, const char *prefix) {
  size_t n = strlen(prefix);
  return strlen(name) >= n && equal_n_string(name, prefix, static_cast<int>(n));
}

bool is_digit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

// Component of a force term from its 5th character; -1 for another character.
int component_of(const char *name) {
  switch (toupper(static_cast<unsigned char>(name[4]))) {
    case 'X': return 0;
    case 'Y': return 1;
    case 'Z': return 2;
    default: return -1;
  }
}

// Material index of the id written from position `from` (0-based), or -1.
int material_of(const char *name, size_t from) {
  // Without the lookup function every id counts as unknown, so known_term refuses per-material
  // names already at reading.
  if (history_material_index == nullptr || strlen(name) <= from) return -1;
  return history_material_index(atoi(name + from));
}

bool is_total_force(const char *n) { return starts_with(n, "FORC") && toupper(static_cast<unsigned char>(n[5])) == 'T' && strlen(n) >= 6; }
bool is_material_force(const char *n) { return starts_with(n, "FORC") && strlen(n) >= 6 && is_digit(n[5]); }
// The digit test keeps QT, the total, out of the per-material heats.
bool is_material_heat(const char *n) { return starts_with(n, "Q") && strlen(n) >= 2 && is_digit(n[1]); }

// A name is known when a producer of the system can bind it.
bool known_term(const char *n) {
  if (starts_with(n, "TIME") || starts_with(n, "QT")) {
    // Only the first such term is bound; a second one would stay empty.
    if (history != nullptr)
      for (_HIST_TERM *t = history->first; t; t = t->next)
        if (starts_with(t->name, starts_with(n, "TIME") ? "TIME" : "QT")) return false;
    return true;
  }
  // The length test refuses trailing characters: FORCXT passes, FORCXT1 does not.
  if (is_total_force(n)) return strlen(n) == 6 && component_of(n) >= 0;
  if (is_material_force(n)) {
    // Every character of the id must be a digit, because atoi would stop quietly at the first
    // other one and read FORCX1A as material 1.
    for (const char *c = n + 5; *c; ++c)
      if (!is_digit(*c)) return false;
    return component_of(n) >= 0 && material_of(n, 5) >= 0;
  }
  if (is_material_heat(n)) {
    for (const char *c = n + 1; *c; ++c)
      if (!is_digit(*c)) return false;
    return material_of(n, 1) >= 0;
  }
  return false;
}

void bind(_HIST_TERM *t, double *value, const char *unit) {
  // Only the address is kept, so the caller's storage must outlive the last output_history call.
  t->value = value;
  // The size matches the 21 bytes allocated for unit; a longer text is cut to 20 characters.
  snprintf(t->unit, 21, "%s", unit);
  t->factor = 1.0;
}

}  // namespace

int set_history_file() {
  _FFILE *f = ffile_control_input;
  ffile_open(f, "r");
  char line[2001] = "";
  bool found = false;
  while (fgets(line, sizeof(line), f->fp) != nullptr) {
    ++f->line_count;
    char head[8];
    // Only the first seven characters are compared, so the keyword must start in column one, and
    // the rest of that line is ignored.
    memcpy(head, line, 7);
    head[7] = '\0';
    if (equal_string(head, "HISTORY")) {
      found = true;
      break;
    }
  }
  if (!found) return 0;
  ffile_open(ffile_history, "w");
  history = CALLOC_T<_HISTORY>(1, "history");
  first_output = true;
  // The words after the HISTORY line, up to END or the end of the file.
  while (fgets(line, sizeof(line), f->fp) != nullptr) {
    ++f->line_count;
    for (char *word = strtok(line, " \t\r\n\v\f"); word != nullptr; word = strtok(nullptr, " \t\r\n\v\f")) {
      // Words after END on the same line are not looked at.
      if (equal_string(word, "END")) return 1;
      if (!known_term(word)) {
        error_message("**** History term %s cannot be computed. ****\n", word);
        card_error(f);
      }
      _HIST_TERM *t = CALLOC_T<_HIST_TERM>(1, "hist_term");
      size_t len = strlen(word);
      t->name = static_cast<char *>(CALLOC(len + 1, 1, "term->name"));
      // The copy leaves out the terminator and relies on the extra byte being zero from the
      // allocation.
      memcpy(t->name, word, len);
      t->unit = static_cast<char *>(CALLOC(21, 1, "term->unit"));
      if (history->last == nullptr)
        history->first = t;
      else
        history->last->next = t;
      history->last = t;
      ++history->count;
    }
  }
  return 1;
}

void set_hist_term(double *value, const char *key) {
  if (history == nullptr) return;
  if (equal_string(key, "TIME")) {
    for (_HIST_TERM *t = history->first; t; t = t->next)
      if (starts_with(t->name, "TIME")) {
        bind(t, value, "sec");
        return;
      }
    return;
  }
  int last_component = 0;
  // FORCT must be tested before FORC, and QT before Q further down, since the shorter prefix
  // matches the longer key too.
  if (starts_with(key, "FORCT")) {
    for (_HIST_TERM *t = history->first; t; t = t->next)
      if (is_total_force(t->name)) {
        int c = component_of(t->name);
        if (c < 0) c = last_component;
        last_component = c;
        bind(t, value + c, "N");
      }
    return;
  }
  if (starts_with(key, "FORC")) {
    for (_HIST_TERM *t = history->first; t; t = t->next)
      if (is_material_force(t->name)) {
        int c = component_of(t->name);
        if (c < 0) c = last_component;
        last_component = c;
        int m = material_of(t->name, 5);
        // The array holds three components per material, one material after another: FORCY12 with
        // id 12 at index 2 binds element 3 * 2 + 1 = 7.
        if (m >= 0) bind(t, value + 3 * m + c, "N");
      }
    return;
  }
  if (starts_with(key, "QT")) {
    for (_HIST_TERM *t = history->first; t; t = t->next)
      if (starts_with(t->name, "QT")) {
        bind(t, value, "W");
        return;
      }
    return;
  }
  if (starts_with(key, "Q")) {
    for (_HIST_TERM *t = history->first; t; t = t->next)
      if (is_material_heat(t->name)) {
        int m = material_of(t->name, 1);
        if (m >= 0) bind(t, value + m, "W");
      }
  }
}

void output_history() {
  if (history == nullptr) return;
  FILE *out = ffile_history->fp;
  if (first_output) {
    // All terms are checked before anything is written, so the loops below can dereference value
    // without a test.
    for (_HIST_TERM *t = history->first; t; t = t->next)
      if (t->value == nullptr) {
        error_message("**** History term %s is not computed in this run. ****\n", t->name);
        EXIT(1);
      }
    // The width of 13 equals the 12 characters and one blank of each printed value, which keeps
    // headings above their columns.
    for (_HIST_TERM *t = history->first; t; t = t->next) fprintf(out, "%-13s", t->name);
    fprintf(out, "\n");
    for (_HIST_TERM *t = history->first; t; t = t->next) fprintf(out, "%-13s", t->unit);
    fprintf(out, "\n");
    first_output = false;
  }
  for (_HIST_TERM *t = history->first; t; t = t->next) fprintf(out, "%12.5e ", *t->value * t->factor);
  fprintf(out, "\n");
  // Flushing after each step keeps the finished lines in the file if the run stops later.
  fflush(out);
}

void free_history() {
  if (history == nullptr) return;
  _HIST_TERM *t = history->first;
  while (t != nullptr) {
    // The link must be read before the term that holds it is freed.
    _HIST_TERM *next = t->next;
    FREE(&t->name, "term->name");
    FREE(&t->unit, "term->unit");
    FREE(&t, "hist_term");
    t = next;
  }
  FREE(&history, "history");
}
