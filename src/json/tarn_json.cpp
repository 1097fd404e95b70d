#include "json/tarn_json.h"

#include <cstdio>
#include <cstring>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "json/lib_tarn_json.h"

namespace {
bool is(const char *tag, const char *word) { return std::strcmp(tag, word) == 0; }

// The last line of the check file that is not blank and not the error-number
// line of the stop, for a stop that gave no message; the empty text when
// there is none.
std::string last_check_line() {
  if (!check_file_open()) return std::string();
  fflush(ffile_check->fp);
  FILE *in = fopen_dir(ffile_check->name, "r");
  if (in == nullptr) return std::string();
  std::string last;
  if (fseek(in, -8192L, SEEK_END) != 0) rewind(in);
  char line[1024];
  while (fgets(line, sizeof(line), in) != nullptr) {
    std::string text(line);
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text.compare(first, 24, "exception error occured!") == 0) continue;
    const size_t end = text.find_last_not_of(" \t\r\n");
    last = text.substr(first, end - first + 1);
  }
  fclose(in);
  for (char &c : last)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return last;
}
}  // namespace

namespace ffile {
namespace {
// Set once the document is on the disk: a stop after that replaces it by the
// failure record, so that no failed run leaves a document of success.
bool document_written = false;
}  // namespace
}  // namespace ffile

void initTarnJson() {
  tarnjsons_.init(false);
  ffile::document_written = false;
}

void setTarnJsonError(int exit_code, const std::string &message) { tarnjsons_.setError(exit_code, message); }

namespace ffile {
namespace {
// Writes the document to the open "output.json" and closes it; false (the
// message said) when the data did not reach the disk.
bool write_document() {
  set_signal_json_descriptor(-1);
  bool ok = true;
  if (print_json->fp && print_json->state == FFILE_WRITING) {
    std::string text = toJSONTarnJson("%18.11e");
    fputs(text.c_str(), print_json->fp);
    ok = ffile_close_checked(print_json);
    document_written = ok;
  }
  FREE(&print_json->name, "ffile->name");
  FREE(&print_json, "ffile");
  return ok;
}

// The failure record in place of a document written before the stop.
void rewrite_as_failure() {
  FILE *fp = fopen_dir("output.json", "w");
  if (fp == nullptr) return;
  std::string text = toJSONTarnJson("%18.11e");
  fputs(text.c_str(), fp);
  fclose(fp);
}
}  // namespace

void close(int) {
  if (print_json == nullptr) return;
  // Nothing is reported as complete while a file of the run lacks data.
  if (print_json->fp && print_json->state == FFILE_WRITING) ffile_check_writes();
  if (!write_document()) EXIT(1);
}

void record_failure(int code, const std::string &message) {
  // One line of text: blanks and line ends around the message are dropped.
  const size_t first = message.find_first_not_of(" \t\r\n");
  const size_t last = message.find_last_not_of(" \t\r\n");
  std::string text = first == std::string::npos ? std::string() : message.substr(first, last - first + 1);
  if (text.empty()) {
    // A stop without a message of its own: the last line the check file
    // holds is what the run was doing.
    const std::string last = last_check_line();
    text = "the run stopped with exit code " + std::to_string(code) + " without a message" +
           (last.empty() ? std::string(" and an empty check file") : "; the last line of the check file: " + last);
  }
  setTarnJsonError(code, text);
}

void close_failed(int code, const std::string &message) {
  const bool open = print_json != nullptr && print_json->fp != nullptr && print_json->state == FFILE_WRITING;
  if (!open && !document_written) return;
  // Values reported before the stop belong to no complete result; the
  // warnings given before it still hold.
  const std::vector<std::string> warnings = tarnjsons_.warnings();
  initTarnJson();
  for (const std::string &w : warnings) tarnjsons_.addWarning(w);
  record_failure(code, message);
  if (open)
    write_document();
  else
    rewrite_as_failure();
}
}  // namespace ffile

namespace {
// A warning as one line: the blanks, line ends and star frames of the
// check-file text are dropped.
void record_warning(const char *text) {
  std::string s(text);
  const char *frame = " \t\r\n*";
  const size_t first = s.find_first_not_of(frame);
  if (first == std::string::npos) return;
  s = s.substr(first, s.find_last_not_of(frame) - first + 1);
  for (char &c : s)
    if (c == '\n' || c == '\r') c = ' ';
  tarnjsons_.addWarning(s);
}
}  // namespace

void install_failure_record() {
  stop_services = {ffile::close_failed, ffile::record_failure};
  warning_record = record_warning;
}

std::string toJSONTarnJson(const char *number_format) { return tarnjsons_.toJSON(number_format); }

int _addTarnJson_TagVec(const char *tag, std::vector<double> *values) {
  if (is(tag, "MAG_FLUX")) {
    tarnjsons_.magflux()->add("FLUX", *values);
    return 1;
  }
  if (is(tag, "CUR_FLUX")) {
    tarnjsons_.curflux()->add("FLUX", *values);
    return 1;
  }
  return 0;
}

int _addTarnJson_TagVecVec(const char *tag, std::vector<std::vector<double>> *values) {
  if (is(tag, "B_INTEG")) {
    tarnjsons_.binteg()->add("B", *values);
    return 1;
  }
  if (is(tag, "FORCE_NODAL")) {
    tarnjsons_.forcenodal()->addREGION(*values);
    return 1;
  }
  return 0;
}

int _addTarnJson_TagTag2B(const char *tag, const char *tag2, bool value) {
  if (is(tag, "NEWTON") && is(tag2, "CONVERGE")) {
    tarnjsons_.newton()->addConv(value);
    return 1;
  }
  return 0;
}

int _addTarnJson_TagTag2I(const char *tag, const char *tag2, int value) {
  if (is(tag, "NEWTON") && is(tag2, "ITERATION")) {
    tarnjsons_.newton()->addIter(value);
    return 1;
  }
  return 0;
}

int _addTarnJson_TagTag2(const char *tag, const char *tag2, double value) {
  if (is(tag, "STEP")) {
    if (is(tag2, "TIME")) {
      tarnjsons_.step()->addTime(value);
      return 1;
    }
    if (is(tag2, "PERIOD")) {
      tarnjsons_.step()->addPeriod(value);
      return 1;
    }
  }
  if (is(tag, "NEWTON") && is(tag2, "RESIDUAL")) {
    tarnjsons_.newton()->addRes(value);
    return 1;
  }
  return 0;
}

int _addTarnJson_TagTag2VecB(const char *tag, const char *, std::vector<bool> *values) {
  if (!is(tag, "ICCG")) return 0;
  tarnjsons_.iccg()->addConv(*values);
  return 1;
}

int _addTarnJson_TagTag2VecI(const char *tag, const char *, std::vector<int> *values) {
  if (!is(tag, "ICCG")) return 0;
  tarnjsons_.iccg()->addIter(*values);
  return 1;
}

int _addTarnJson_TagTag2Vec(const char *tag, const char *, std::vector<double> *values) {
  if (!is(tag, "ICCG")) return 0;
  tarnjsons_.iccg()->addRes(*values);
  return 1;
}

int _addTarnJson_TagTag2ID(const char *tag, const char *tag2, int id, double value) {
  if (is(tag, "SOURCES")) {
    if (is(tag2, "AMPLITUDE")) return tarnjsons_.sources()->addAmplitude(id, value), 1;
    if (is(tag2, "VOLTAGE")) return tarnjsons_.sources()->addVoltage(id, value), 1;
    if (is(tag2, "FLUX")) return tarnjsons_.sources()->addFlux(id, value), 1;
    if (is(tag2, "POTENTIAL")) return tarnjsons_.sources()->addPotential(id, value), 1;
    if (is(tag2, "CURRENT")) return tarnjsons_.sources()->addCurrent(id, value), 1;
    if (is(tag2, "CHARGE")) return tarnjsons_.sources()->addCharge(id, value), 1;
    return 0;
  }
  if (is(tag, "POWER_SOURCES")) {
    if (is(tag2, "CURRENT")) return tarnjsons_.psources()->addCurrent(id, value), 1;
    if (is(tag2, "VOLTAGE")) return tarnjsons_.psources()->addVoltage(id, value), 1;
    return 0;
  }
  if (is(tag, "NETWORK")) {
    if (is(tag2, "CURRENT")) return tarnjsons_.network()->addCurrent(id, value), 1;
    if (is(tag2, "VOLTAGE")) return tarnjsons_.network()->addVoltage(id, value), 1;
    if (is(tag2, "FLUX")) return tarnjsons_.network()->addFlux(id, value), 1;
    return 0;
  }
  if (is(tag, "HEAT")) {
    if (is(tag2, "SOURCE")) return tarnjsons_.heat()->addSource(id, value), 1;
    if (is(tag2, "IMPEDANCE")) return tarnjsons_.heat()->addImpedance(id, value), 1;
    if (is(tag2, "JOULE")) return tarnjsons_.heat()->addJoule(id, value), 1;
    return 0;
  }
  if (is(tag, "CUR_FLUX") && is(tag2, "J")) return tarnjsons_.curflux()->addJ(id, value), 1;
  return 0;
}

int _addTarnJson_TagTag2IDVec(const char *tag, const char *tag2, int id, std::vector<double> *values) {
  std::vector<double> &v = *values;
  if (is(tag, "FORCE_J_B")) {
    if (is(tag2, "MAT")) return tarnjsons_.forcejb()->addMAT(id, v), 1;
    if (is(tag2, "SMAT")) return tarnjsons_.forcejb()->addSMAT(id, v), 1;
    return 0;
  }
  if (is(tag, "FORCE_NODAL")) {
    if (is(tag2, "MAT")) return tarnjsons_.forcenodal()->addMAT(id, v), 1;
    if (is(tag2, "SMAT")) return tarnjsons_.forcenodal()->addSMAT(id, v), 1;
    if (is(tag2, "STATOR")) return tarnjsons_.forcenodal()->addSTATOR(id, v), 1;
    if (is(tag2, "ROTOR")) return tarnjsons_.forcenodal()->addROTOR(id, v), 1;
    return 0;
  }
  if (is(tag, "MAGNETIC_ENERGY") && is(tag2, "ENERGY")) return tarnjsons_.magenergy()->addENERGY(id, v), 1;
  if (is(tag, "ELECTRIC_ENERGY") && is(tag2, "ENERGY")) return tarnjsons_.elecenergy()->addENERGY(id, v), 1;
  if (is(tag, "IRON_LOSS") && is(tag2, "LOSS")) return tarnjsons_.ironloss()->addLOSS(id, v), 1;
  if (is(tag, "MAG_FLUX") && is(tag2, "B")) return tarnjsons_.magflux()->addB(id, v), 1;
  return 0;
}

int _addTarnJson_TagIDID2Vec(const char *tag, int a, int b, std::vector<double> *values) {
  if (!is(tag, "COIL_FORCE")) return 0;
  tarnjsons_.coilforce()->addForce(a, b, *values);
  return 1;
}

int _addTarnJson_Tag(const char *) { return 0; }
int _addTarnJson_TagID(const char *, int) { return 0; }
int _addTarnJson_TagTag2Tag3(const char *, const char *, const char *) { return 0; }
