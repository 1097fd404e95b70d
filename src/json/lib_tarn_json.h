// The JSON result document: sixteen sections that collect the values
// reported during the run, and the global document object tarnjsons_ that
// turns them into one JSON text.
#pragma once
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/any.hpp>

#include "json/json_builder.h"

namespace TarnJson {

typedef json_builder::json_array Array;
typedef json_builder::json_object Object;

// Sub-key of the rotor forces: "ROTOR" for rotor 1 (or less), "ROTOR<n>" else.
extern const char *const ROTOR;

// The id text of an integer id: plain decimal.
std::string id_text(int id);

// A section: per key a plain series of held values, and per (key, sub-key)
// pair a series of its own. Keys and sub-keys get indices in order of first use.
class _TarnJson {
 public:
  std::unordered_map<std::string, int> key_table;
  std::vector<Array> series;
  std::vector<std::unordered_map<std::string, int>> sub_tables;
  std::vector<std::vector<Array>> sub_series;

  virtual void _init(bool keep);
  virtual void add(const std::string &key, bool value);
  virtual void add(const std::string &key, int value);
  virtual void add(const std::string &key, double value);
  virtual void add(const std::string &key, std::vector<bool> &values);
  virtual void add(const std::string &key, std::vector<int> &values);
  virtual void add(const std::string &key, std::vector<double> &values);
  virtual void add(const std::string &key, std::vector<std::vector<double>> &values);
  virtual void add(const std::string &key, const std::string &key2, double value);
  virtual void add(const std::string &key, const std::string &key2, std::vector<double> &values);
  virtual void add(int id, std::vector<double> &values);
  virtual void add(const std::string &key, int id, double value);
  virtual void add(const std::string &key, int id, std::vector<double> &values);
  virtual void reg(Object &root) = 0;

  int _iskey(const std::string &key);
  void _iskey2(const std::string &key, const std::string &key2, int &key_index, int &sub_index);
  // Plain section: one member per key holding its plain series.
  void _reg(const std::string &name, Object &root);
  // Keyed section: left out when it has no key; a key with sub-keys becomes
  // an object sub-key -> series, one without the array of its plain series.
  void _reg2(const std::string &name, Object &root);

 protected:
  ~_TarnJson() = default;
};

class Step final : public _TarnJson {
 public:
  void addTime(double t);
  void addPeriod(double t);
  void reg(Object &root) override;
};

class Iccg final : public _TarnJson {
 public:
  void addConv(std::vector<bool> &v);
  void addIter(std::vector<int> &v);
  void addRes(std::vector<double> &v);
  void reg(Object &root) override;
};

class Newton final : public _TarnJson {
 public:
  void addConv(bool v);
  void addIter(int v);
  void addRes(double v);
  void reg(Object &root) override;
};

class Sources final : public _TarnJson {
 public:
  void addAmplitude(int id, double v);
  void addVoltage(int id, double v);
  void addFlux(int id, double v);
  void addPotential(int id, double v);
  void addCurrent(int id, double v);
  void addCharge(int id, double v);
  void reg(Object &root) override;
};

class PowerSources final : public _TarnJson {
 public:
  void addCurrent(int id, double v);
  void addVoltage(int id, double v);
  void reg(Object &root) override;
};

class Network final : public _TarnJson {
 public:
  void addCurrent(int id, double v);
  void addVoltage(int id, double v);
  void addFlux(int id, double v);
  void reg(Object &root) override;
};

class BInteg final : public _TarnJson {
 public:
  void reg(Object &root) override;
};

class Heat final : public _TarnJson {
 public:
  void addSource(int id, double v);     // every id as given
  void addImpedance(int id, double v);  // id <= 0: "TOTAL"
  void addJoule(int id, double v);      // id <= 0: "TOTAL"
  void reg(Object &root) override;
};

class MagFlux final : public _TarnJson {
 public:
  void addB(int id, std::vector<double> &v);
  void reg(Object &root) override;
};

class CurFlux final : public _TarnJson {
 public:
  void addJ(int id, double v);  // stored as a one-element array
  void reg(Object &root) override;
};

// Forces per material id ("MAT") and per surface-material id ("SMAT") under
// "FORCE"; id <= 0 goes to "TOTAL". Material ids use their id text. A
// surface-material id that is also a material id keeps its own series under
// "S" followed by the id text, so neither route wipes or mixes with the
// other; `clashed` tells that this happened.
class _ForceById : public _TarnJson {
 public:
  bool clashed = false;
  std::set<int> mat_ids;
  std::set<int> smat_ids;

  void _init(bool keep) override;
  void addMAT(int id, std::vector<double> &v);
  void addSMAT(int id, std::vector<double> &v);

 protected:
  ~_ForceById() = default;
};

class ForceJB final : public _ForceById {
 public:
  void reg(Object &root) override;
};

class ForceNodal final : public _ForceById {
 public:
  void addSTATOR(int id, std::vector<double> &v);
  void addROTOR(int id, std::vector<double> &v);
  void addREGION(std::vector<std::vector<double>> &v);
  void reg(Object &root) override;
};

class MagneticEnergy final : public _TarnJson {
 public:
  void addENERGY(int id, std::vector<double> &v);
  void reg(Object &root) override;
};

class ElectricEnergy final : public _TarnJson {
 public:
  void addENERGY(int id, std::vector<double> &v);
  void reg(Object &root) override;
};

class IronLoss final : public _TarnJson {
 public:
  void addLOSS(int id, std::vector<double> &v);
  void reg(Object &root) override;
};

class CoilForce final : public _TarnJson {
 public:
  void addForce(int a, int b, std::vector<double> &v);
  void reg(Object &root) override;
};

// The document: the root object (rebuilt by every toJSON) and the sixteen
// sections, created on first use and owned by the document.
class TarnJsons {
 public:
  Object root;

  TarnJsons();
  ~TarnJsons();
  TarnJsons(const TarnJsons &) = delete;
  TarnJsons &operator=(const TarnJsons &) = delete;

  Step *step();
  Iccg *iccg();
  Newton *newton();
  Sources *sources();
  PowerSources *psources();
  Network *network();
  BInteg *binteg();
  Heat *heat();
  MagFlux *magflux();
  CurFlux *curflux();
  ForceJB *forcejb();
  ForceNodal *forcenodal();
  MagneticEnergy *magenergy();
  ElectricEnergy *elecenergy();
  IronLoss *ironloss();
  CoilForce *coilforce();

  void add(_TarnJson &section);
  // The failure record "ERROR" {"EXIT_CODE", "MESSAGE"} of a run that stopped
  // or whose result falls short; absent from a clean run's document.
  void setError(int exit_code, const std::string &message);
  // One entry of the list "WARNINGS" (texts, in the order given); absent
  // while the run gave no warning.
  void addWarning(const std::string &text);
  const std::vector<std::string> &warnings() const { return warnings_; }
  std::string toJSON(const char *number_format);
  // Forgets every section; unless keep, deletes them first.
  void init(bool keep);

 private:
  std::vector<std::string> warnings_;
  bool has_error_ = false;
  int error_exit_code_ = 0;
  std::string error_message_;
  Step *step_ = nullptr;
  Iccg *iccg_ = nullptr;
  Newton *newton_ = nullptr;
  Sources *sources_ = nullptr;
  PowerSources *psources_ = nullptr;
  Network *network_ = nullptr;
  BInteg *binteg_ = nullptr;
  Heat *heat_ = nullptr;
  MagFlux *magflux_ = nullptr;
  CurFlux *curflux_ = nullptr;
  ForceJB *forcejb_ = nullptr;
  ForceNodal *forcenodal_ = nullptr;
  MagneticEnergy *magenergy_ = nullptr;
  ElectricEnergy *elecenergy_ = nullptr;
  IronLoss *ironloss_ = nullptr;
  CoilForce *coilforce_ = nullptr;
};

}  // namespace TarnJson

// The one document of the run.
extern TarnJson::TarnJsons tarnjsons_;
