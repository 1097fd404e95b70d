/*
 * Collects results in named series, grouped into sections, and delivers them as one JSON document.
 * A section's add methods append to a series found through a key, or through a key and a sub-key,
 * and its reg method places the series under the section's name in a root object. The document
 * object creates a section when its accessor is first called and keeps it until init. toJSON
 * rebuilds the root from the sections that exist, adds warnings and an error if there are any, and
 * passes it to json_builder. A section that was never asked for does not appear.
 */
#include "json/lib_tarn_json.h"

namespace TarnJson {

const char *const ROTOR = "ROTOR";

std::string id_text(int id) { return std::to_string(id); }

namespace {

const char *const TOTAL = "TOTAL";

std::string id_or_total(int id) { return id <= 0 ? std::string(TOTAL) : id_text(id); }

Array array_of(const std::vector<double> &v) { return Array(v.begin(), v.end()); }

}  // namespace

// ---- section base ---------------------------------------------------------------

void _TarnJson::_init(bool) {
  // The four containers are emptied together, because the indices in key_table address the other
  // three.
  key_table.clear();
  series.clear();
  sub_tables.clear();
  sub_series.clear();
}

// Finds or creates the index of a plain key. The index is the table's size before insertion, so
// the first key gets 0 and the second 1, and each of the three lists must grow by one entry at the
// same time to stay in step.
int _TarnJson::_iskey(const std::string &key) {
  auto found = key_table.find(key);
  if (found != key_table.end()) return found->second;
  const int index = static_cast<int>(key_table.size());
  key_table.emplace(key, index);
  series.emplace_back();
  sub_series.emplace_back(1);
  sub_tables.emplace_back();
  return index;
}

// Returns two indices: the key's, shared with the plain series, and the sub-key's within that key.
// Both are created when absent.
void _TarnJson::_iskey2(const std::string &key, const std::string &key2, int &key_index, int &sub_index) {
  auto found = key_table.find(key);
  if (found == key_table.end()) {
    key_index = static_cast<int>(key_table.size());
    key_table.emplace(key, key_index);
    series.emplace_back();
    sub_series.emplace_back();
    sub_tables.emplace_back();
  } else {
    key_index = found->second;
  }
  auto &table = sub_tables[key_index];
  auto sub = table.find(key2);
  if (sub != table.end()) {
    sub_index = sub->second;
    return;
  }
  sub_index = static_cast<int>(table.size());
  table.emplace(key2, sub_index);
  auto &lists = sub_series[key_index];
  // A key made by _iskey already has one list, so its first sub-key needs no resize; the second
  // makes the table larger than the lists and extends them to two.
  if (lists.size() < table.size()) lists.resize(table.size());
  // A fresh sub-key starts with an empty series even when a plain-key entry
  // left one in its place.
  lists[sub_index].clear();
}

void _TarnJson::add(const std::string &key, bool value) { series[_iskey(key)].emplace_back(value); }
void _TarnJson::add(const std::string &key, int value) { series[_iskey(key)].emplace_back(value); }
void _TarnJson::add(const std::string &key, double value) { series[_iskey(key)].emplace_back(value); }

void _TarnJson::add(const std::string &key, std::vector<bool> &values) {
  Array a;
  // Elements of std::vector<bool> can be proxy objects. The cast makes the holder contain a real
  // bool, the type toJson tests for; a held proxy would match no branch there.
  for (bool b : values) a.emplace_back(static_cast<bool>(b));
  series[_iskey(key)].emplace_back(a);
}

void _TarnJson::add(const std::string &key, std::vector<int> &values) {
  series[_iskey(key)].emplace_back(Array(values.begin(), values.end()));
}

void _TarnJson::add(const std::string &key, std::vector<double> &values) {
  series[_iskey(key)].emplace_back(array_of(values));
}

void _TarnJson::add(const std::string &key, std::vector<std::vector<double>> &values) {
  Array a;
  for (const auto &inner : values) a.emplace_back(array_of(inner));
  series[_iskey(key)].emplace_back(a);
}

void _TarnJson::add(const std::string &key, const std::string &key2, double value) {
  int k, s;
  _iskey2(key, key2, k, s);
  sub_series[k][s].emplace_back(value);
}

void _TarnJson::add(const std::string &key, const std::string &key2, std::vector<double> &values) {
  int k, s;
  _iskey2(key, key2, k, s);
  sub_series[k][s].emplace_back(array_of(values));
}

void _TarnJson::add(int id, std::vector<double> &values) { add(id_text(id), values); }
void _TarnJson::add(const std::string &key, int id, double value) { add(key, id_text(id), value); }
void _TarnJson::add(const std::string &key, int id, std::vector<double> &values) {
  add(key, id_text(id), values);
}

// Writes the plain series only, and enters the section even when it has no keys, whereas _reg2
// leaves an empty section out.
void _TarnJson::_reg(const std::string &name, Object &root) {
  Object section;
  for (const auto &[key, index] : key_table) section[key] = series[index];
  root[name] = section;
}

void _TarnJson::_reg2(const std::string &name, Object &root) {
  if (key_table.empty()) return;
  Object section;
  for (const auto &[key, index] : key_table) {
    const auto &table = sub_tables[index];
    // A key without sub-keys is written as a plain array; one with sub-keys becomes an object
    // built from their series alone.
    if (table.empty()) {
      section[key] = series[index];
      continue;
    }
    Object member;
    for (const auto &[key2, sub] : table) member[key2] = sub_series[index][sub];
    section[key] = member;
  }
  root[name] = section;
}

// ---- sections -------------------------------------------------------------------

void Step::addTime(double t) { add("TIME", t); }
void Step::addPeriod(double t) { add("PERIOD", t); }
void Step::reg(Object &root) { _reg("STEP", root); }

void Iccg::addConv(std::vector<bool> &v) { add("CONVERGE", v); }
void Iccg::addIter(std::vector<int> &v) { add("ITERATION", v); }
void Iccg::addRes(std::vector<double> &v) { add("RESIDUAL", v); }
void Iccg::reg(Object &root) { _reg("ICCG", root); }

void Newton::addConv(bool v) { add("CONVERGE", v); }
void Newton::addIter(int v) { add("ITERATION", v); }
void Newton::addRes(double v) { add("RESIDUAL", v); }
void Newton::reg(Object &root) { _reg("NEWTON", root); }

void Sources::addAmplitude(int id, double v) { add("AMPLITUDE", id, v); }
void Sources::addVoltage(int id, double v) { add("VOLTAGE", id, v); }
void Sources::addFlux(int id, double v) { add("FLUX", id, v); }
void Sources::addPotential(int id, double v) { add("POTENTIAL", id, v); }
void Sources::addCurrent(int id, double v) { add("CURRENT", id, v); }
void Sources::addCharge(int id, double v) { add("CHARGE", id, v); }
void Sources::reg(Object &root) { _reg2("SOURCES", root); }

void PowerSources::addCurrent(int id, double v) { add("CURRENT", id, v); }
void PowerSources::addVoltage(int id, double v) { add("VOLTAGE", id, v); }
void PowerSources::reg(Object &root) { _reg2("POWER_SOURCES", root); }

void Network::addCurrent(int id, double v) { add("CURRENT", id, v); }
void Network::addVoltage(int id, double v) { add("VOLTAGE", id, v); }
void Network::addFlux(int id, double v) { add("FLUX", id, v); }
void Network::reg(Object &root) { _reg2("NETWORK", root); }

void BInteg::reg(Object &root) { _reg("B_INTEG", root); }

void Heat::addSource(int id, double v) { add("SOURCE", id, v); }
void Heat::addImpedance(int id, double v) { add("IMPEDANCE", id_or_total(id), v); }
void Heat::addJoule(int id, double v) { add("JOULE", id_or_total(id), v); }
void Heat::reg(Object &root) { _reg2("HEAT", root); }

void MagFlux::addB(int id, std::vector<double> &v) { add("B", id, v); }
void MagFlux::reg(Object &root) { _reg2("MAG_FLUX", root); }

// The value is wrapped in a vector of one, so each entry of the series is an array, as with the
// vectors of addB.
void CurFlux::addJ(int id, double v) {
  std::vector<double> one{v};
  add("J", id, one);
}
void CurFlux::reg(Object &root) { _reg2("CUR_FLUX", root); }

void _ForceById::_init(bool keep) {
  _TarnJson::_init(keep);
  clashed = false;
  mat_ids.clear();
  smat_ids.clear();
}

// When a material and a surface material share an id, the bare number belongs to the material and
// the surface material takes an S in front. After addSMAT(5) the series stands under "5"; a first
// addMAT(5) renames it to "S5" and starts a new "5".
void _ForceById::addMAT(int id, std::vector<double> &v) {
  if (id <= 0) {
    add("FORCE", TOTAL, v);
    return;
  }
  const std::string text = id_text(id);
  if (smat_ids.count(id) != 0 && mat_ids.count(id) == 0) {
    // The surface-material series of this id so far moves to its own sub-key.
    int k, s;
    _iskey2("FORCE", text, k, s);
    auto &table = sub_tables[k];
    // Only the name changes; index s and the values stay. Erasing one name and adding another
    // leaves the table's size as it was, so the next new sub-key still gets an unused index.
    table.erase(text);
    table.emplace("S" + text, s);
    clashed = true;
  }
  mat_ids.insert(id);
  add("FORCE", text, v);
}

void _ForceById::addSMAT(int id, std::vector<double> &v) {
  if (id <= 0) {
    add("FORCE", TOTAL, v);
    return;
  }
  smat_ids.insert(id);
  // Once a material has claimed the number, values go under the prefixed name, which also
  // continues a series that addMAT has moved.
  if (mat_ids.count(id) != 0) {
    clashed = true;
    add("FORCE", "S" + id_text(id), v);
    return;
  }
  add("FORCE", id_text(id), v);
}

void ForceJB::reg(Object &root) { _reg2("FORCE_J_B", root); }

void ForceNodal::addSTATOR(int, std::vector<double> &v) { add("FORCE", "STATOR", v); }
// Ids up to 1 share the bare name ROTOR; id 2 gives ROTOR2.
void ForceNodal::addROTOR(int id, std::vector<double> &v) {
  add("FORCE", id <= 1 ? std::string(ROTOR) : ROTOR + id_text(id), v);
}
// REGION is a plain key beside the sub-keyed FORCE, so _reg2 writes it as an array and not as an
// object.
void ForceNodal::addREGION(std::vector<std::vector<double>> &v) { add("REGION", v); }
void ForceNodal::reg(Object &root) { _reg2("FORCE_NODAL", root); }

void MagneticEnergy::addENERGY(int id, std::vector<double> &v) { add("ENERGY", id_or_total(id), v); }
void MagneticEnergy::reg(Object &root) { _reg2("MAGNETIC_ENERGY", root); }

void ElectricEnergy::addENERGY(int id, std::vector<double> &v) { add("ENERGY", id_or_total(id), v); }
void ElectricEnergy::reg(Object &root) { _reg2("ELECTRIC_ENERGY", root); }

void IronLoss::addLOSS(int id, std::vector<double> &v) { add("LOSS", id_or_total(id), v); }
void IronLoss::reg(Object &root) { _reg2("IRON_LOSS", root); }

void CoilForce::addForce(int a, int b, std::vector<double> &v) { add(id_text(a), id_text(b), v); }
void CoilForce::reg(Object &root) { _reg2("COIL_FORCE", root); }

// ---- document -------------------------------------------------------------------

TarnJsons::TarnJsons() { init(true); }

TarnJsons::~TarnJsons() { init(false); }

// Defines an accessor that creates its section on the first call and returns the same object
// afterwards. The pointer belongs to the document and must not be used after init(false) has
// deleted the section.
#define QV_SECTION(accessor, Type, field) \
  Type *TarnJsons::accessor() {           \
    if (field == nullptr) field = new Type(); \
    return field;                         \
  }
QV_SECTION(step, Step, step_)
QV_SECTION(iccg, Iccg, iccg_)
QV_SECTION(newton, Newton, newton_)
QV_SECTION(sources, Sources, sources_)
QV_SECTION(psources, PowerSources, psources_)
QV_SECTION(network, Network, network_)
QV_SECTION(binteg, BInteg, binteg_)
QV_SECTION(heat, Heat, heat_)
QV_SECTION(magflux, MagFlux, magflux_)
QV_SECTION(curflux, CurFlux, curflux_)
QV_SECTION(forcejb, ForceJB, forcejb_)
QV_SECTION(forcenodal, ForceNodal, forcenodal_)
QV_SECTION(magenergy, MagneticEnergy, magenergy_)
QV_SECTION(elecenergy, ElectricEnergy, elecenergy_)
QV_SECTION(ironloss, IronLoss, ironloss_)
QV_SECTION(coilforce, CoilForce, coilforce_)
#undef QV_SECTION

void TarnJsons::add(_TarnJson &section) { section.reg(root); }

std::string TarnJsons::toJSON(const char *number_format) {
  // The sections keep their series, so each call builds the whole document afresh, and values
  // added between two calls show up in the second.
  root.clear();
  _TarnJson *sections[] = {step_,    iccg_,     newton_,     sources_,    psources_,  network_,
                           binteg_,  heat_,     magflux_,    curflux_,    forcejb_,   forcenodal_,
                           magenergy_, elecenergy_, ironloss_, coilforce_};
  for (_TarnJson *s : sections)
    if (s != nullptr) add(*s);
  if (!warnings_.empty()) {
    Array list;
    for (const std::string &w : warnings_) list.push_back(w);
    root["WARNINGS"] = list;
  }
  if (has_error_) root["ERROR"] = Object{{"EXIT_CODE", error_exit_code_}, {"MESSAGE", error_message_}};
  return json_builder::toJson(boost::any(root), number_format);
}

// Clears a section pointer and deletes the object only if keep is false. The constructor passes
// true, so that no pointer is deleted before it has been set; with true on a live section the
// object stays allocated and the document forgets it.
template <class T>
static void drop(T *&section, bool keep) {
  if (!keep) delete section;
  section = nullptr;
}

void TarnJsons::addWarning(const std::string &text) { warnings_.push_back(text); }

// A later call overwrites an earlier one, so the document carries at most one error, while
// warnings accumulate.
void TarnJsons::setError(int exit_code, const std::string &message) {
  has_error_ = true;
  error_exit_code_ = exit_code;
  error_message_ = message;
}

void TarnJsons::init(bool keep) {
  warnings_.clear();
  has_error_ = false;
  error_message_.clear();
  drop(step_, keep);
  drop(iccg_, keep);
  drop(newton_, keep);
  drop(sources_, keep);
  drop(psources_, keep);
  drop(network_, keep);
  drop(binteg_, keep);
  drop(heat_, keep);
  drop(magflux_, keep);
  drop(curflux_, keep);
  drop(forcejb_, keep);
  drop(forcenodal_, keep);
  drop(magenergy_, keep);
  drop(elecenergy_, keep);
  drop(ironloss_, keep);
  drop(coilforce_, keep);
}

}  // namespace TarnJson

TarnJson::TarnJsons tarnjsons_;
