#include "json/tarn_json.h"

#include <cstdio>
#include <cstring>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "json/lib_tarn_json.h"

namespace {
bool is(const char *tag, const char *word) { return std::strcmp(tag, word) == 0; }
}  // namespace

void initTarnJson() { tarnjsons_.init(false); }

void setTarnJsonError(int exit_code, const std::string &message) { tarnjsons_.setError(exit_code, message); }

namespace ffile {
void close(int) {
  if (print_json == nullptr) return;
  set_signal_json_descriptor(-1);
  if (print_json->fp && print_json->state == FFILE_WRITING) {
    std::string text = toJSONTarnJson("%18.11e");
    fputs(text.c_str(), print_json->fp);
    fclose(print_json->fp);
    print_json->state = FFILE_CLOSED;
  }
  FREE(&print_json->name, "ffile->name");
  FREE(&print_json, "ffile");
}

void record_failure(int code, const std::string &message) {
  // One line of text: blanks and line ends around the message are dropped.
  const size_t first = message.find_first_not_of(" \t\r\n");
  const size_t last = message.find_last_not_of(" \t\r\n");
  std::string text = first == std::string::npos ? std::string() : message.substr(first, last - first + 1);
  if (text.empty()) text = "the run stopped with exit code " + std::to_string(code) + " (see the check file)";
  setTarnJsonError(code, text);
}

void close_failed(int code, const std::string &message) {
  if (print_json == nullptr || print_json->fp == nullptr || print_json->state != FFILE_WRITING) return;
  // Values reported before the stop belong to no complete result; the
  // warnings given before it still hold.
  const std::vector<std::string> warnings = tarnjsons_.warnings();
  initTarnJson();
  for (const std::string &w : warnings) tarnjsons_.addWarning(w);
  record_failure(code, message);
  close(0);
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
