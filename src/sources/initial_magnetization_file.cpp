// The per-element magnetization file "initial_magnetization.dat", as the
// magnetization result writer leaves it (a time line, a column header opening
// the block of element lines "number MAT_ID MX MY MZ |M| rate"), or any text
// with blocks of element lines opened by a header whose first word is "No"
// or begins with "EVAL".
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/text_input.h"
#include "sources/magnet_regions.h"

namespace {

constexpr long MAX_LINES = 100000000;

// The first word, at most four characters of it; false when the line has none.
bool first_word(const char *line, char word[5]) {
  return sscanf(line, "%4s", word) == 1;
}

bool ends_reading(const char *line) {
  int v = 0;
  return sscanf(line, "%d", &v) == 1 && v == -1;
}

}  // namespace

_MAGNETIZATION_ELEMENT_DATA *read_initial_magnetization_file(int no_data, int mat_id, int *count) {
  static _FFILE *file = nullptr;
  if (file == nullptr) file = ffile_create("initial_magnetization.dat", FFILE_TEXT);
  if (check_file_open()) fputs("\n* Start initial_magnetization.dat file *\n", ffile_check->fp);
  FILE *fp = ffile_open2(file, "r");
  if (fp == nullptr) {
    error_message("**** initial_magnetization.dat cannot be opened: MAGNET MAT_ID %d reads its magnetization from "
                  "it. Job stops. ****\n",
                  mat_id);
    EXIT(1);
  }
  std::vector<_MAGNETIZATION_ELEMENT_DATA> found;
  char line[2001], word[5];
  long number = 0;
  auto next = [&]() {
    if (fgets(line, sizeof(line), fp) == nullptr) return false;
    ++number;
    return true;
  };
  bool done = false;
  for (long examined = 0; examined < MAX_LINES && !done; ++examined) {
    if (!next() || !first_word(line, word) || ends_reading(line)) break;
    const bool echo = equal_string(word, "No") != 0;
    if (!echo && equal_n_string(word, "EVAL", 4) == 0) continue;
    if (echo && check_file_open()) fputs(line, ffile_check->fp);
    for (int k = 0; k < no_data; ++k) {
      // The end of the file, or a line without a word, ends the reading.
      if (!next() || !first_word(line, word)) {
        done = true;
        break;
      }
      if (ends_reading(line)) break;
      int element = 0, mat = 0;
      double M[3];
      if (sscanf(line, "%d %d %lf %lf %lf", &element, &mat, &M[0], &M[1], &M[2]) != 5) {
        error_message("**** initial_magnetization.dat line %ld: an element line needs the element number, the "
                      "MAT_ID and MX, MY, MZ. Job stops. ****\n",
                      number);
        ffile_close(file);
        EXIT(1);
      }
      if (mat != mat_id || static_cast<int>(found.size()) >= no_data) continue;
      found.push_back({element, {M[0], M[1], M[2]}});
      if (check_file_open())
        fprintf(ffile_check->fp, "%d %d %16.8e %16.8e %16.8e\n", element, mat, M[0], M[1], M[2]);
    }
  }
  ffile_close(file);
  *count = static_cast<int>(found.size());
  auto *records = CALLOC_T<_MAGNETIZATION_ELEMENT_DATA>(found.empty() ? 1 : found.size(),
                                                        "magnetized_regions->data.dist->element_data");
  std::copy(found.begin(), found.end(), records);
  return records;
}
