// The SOURCE section in the form this build handles: the section with no
// source in it ("SOURCE" then "END"). Every source, circuit or network stops
// the run as not available; an unknown keyword is a card error.
#include <cstring>

#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "input/section_stub.h"
#include "sources/source_sections_reader.h"

void read_source_data() {
  _FFILE *f = ffile_control_input;
  char word[2001];
  do {
    KavIO::readInputFileSingleString(f, "* SOURCE *\n", word);
  } while (!equal_string(word, "SOURCE"));
  KavIO::readInputFileLine(f, word);
  if (equal_string(word, "END")) {
    KavIO::fromReadLine(f, "*END of SOURCE *\n", "%s", [] { return true; }, word);
    return;
  }
  static const char *const keywords[] = {"COIL",   "WGMODE",  "ELMCUR",  "SDEFCOIL", "PHICOIL", "DCCURR",
                                         "MAGNET", "SUFCUR2", "SUFCUR",  "MPOTSUF",  "EPOTSUF", "EPOTVOL",
                                         "POTNODE", "TEMPSUF", "HEATVOL", "CIRCUIT",  "NETWORK", "ITER"};
  for (const char *k : keywords)
    if (equal_string(word, k)) section_not_available("The SOURCE section", k);
  KavIO::readInputFileError(f);
}
