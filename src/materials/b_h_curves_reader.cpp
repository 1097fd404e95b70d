#include <cstring>
#include <sstream>
#include <string>

#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "input/calculation.h"
#include "input/section_stub.h"
#include "materials/material_sections_reader.h"

// The count card of the B-H curve section. The section may be absent at the
// end of the control input; in a linear analysis the count card is all of it.
void read_B_H_curves() {
  _FFILE *f = ffile_control_input;
  if (text_file_eof(f)) return;
  std::string line;
  while (fgets(KavIO::BUF, sizeof(KavIO::BUF), f->fp) != nullptr) {
    ++f->line_count;
    line = KavIO::BUF;
    size_t start = line.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string::npos || line[start] != '*') {
      line = start == std::string::npos ? "" : line.substr(start);
      int counts[5] = {0, 0, 0, 0, 0};
      fprintf(KavIO::checkfout_,
              "* NO_CURVES * NO_T_DEPEND_CURVES * NO_2D_B_H * NO_B_H_MAGNET_CURVES * NO_T_DEPEND_B_H_MAGNET_CURVES *\n");
      fputs(KavIO::BUF, KavIO::checkfout_);
      std::istringstream words(line);
      std::string word;
      for (int k = 0; k < 5 && words >> word; ++k) {
        if (!KavIO::detail::toInt(word.c_str(), counts[k])) KavIO::readInputFileError(f);
      }
      for (int c : counts)
        if (c < 0) KavIO::readInputFileError(f);
      if (calculation.NON_LINEAR != 0 && (counts[0] != 0 || counts[2] != 0 || counts[3] != 0 ||
                                          (calculation.TEMP_DEPEND != 0 && (counts[1] != 0 || counts[4] != 0))))
        section_not_available("The B-H curve section", "a B-H curve");
      return;
    }
  }
}
