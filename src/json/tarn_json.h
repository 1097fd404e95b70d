// The JSON result writer: values reported during the run, written once to
// "output.json" at the end of post-processing (ffile::close).
//
// Every subsystem reports through the _addTarnJson_ entries: one or two tag
// texts (compared byte for byte) name the section and key; the result is 1
// when the tags were accepted and the value stored, 0 otherwise (a refused
// call changes nothing). Vectors are copied; the caller keeps them.
#pragma once
#include <string>
#include <vector>

// Forgets every value reported so far.
void initTarnJson();
// Records that the run failed or that its result falls short: the document
// gets the member "ERROR" with "EXIT_CODE" and "MESSAGE".
void setTarnJsonError(int exit_code, const std::string &message);

namespace ffile {
// Writes the JSON result document to "output.json" (ffile::print_json) once
// and closes it.
void close(int file_type);
// Puts the failure record (exit status, message) into the JSON document.
void record_failure(int code, const std::string &message);
// An error stop: when "output.json" is still open, writes it as the failure
// record alone (with message, the text of the error messages) and closes it.
void close_failed(int code, const std::string &message);
}  // namespace ffile

// Lets every stop write its failure record through these routines
// (stop_services of core/exit).
void install_failure_record();
// The whole document as one line of JSON, numbers in number_format.
std::string toJSONTarnJson(const char *number_format);

extern "C" {
// "MAG_FLUX" / "CUR_FLUX": one array appended to the key "FLUX".
int _addTarnJson_TagVec(const char *tag, std::vector<double> *values);
// "B_INTEG": one array of arrays to "B"; "FORCE_NODAL": to "REGION".
int _addTarnJson_TagVecVec(const char *tag, std::vector<std::vector<double>> *values);
// "NEWTON" / "CONVERGE".
int _addTarnJson_TagTag2B(const char *tag, const char *tag2, bool value);
// "NEWTON" / "ITERATION".
int _addTarnJson_TagTag2I(const char *tag, const char *tag2, int value);
// "STEP" / "TIME", "STEP" / "PERIOD", "NEWTON" / "RESIDUAL".
int _addTarnJson_TagTag2(const char *tag, const char *tag2, double value);
// "ICCG": the kind of vector fixes the key (CONVERGE, ITERATION, RESIDUAL).
int _addTarnJson_TagTag2VecB(const char *tag, const char *tag2, std::vector<bool> *values);
int _addTarnJson_TagTag2VecI(const char *tag, const char *tag2, std::vector<int> *values);
int _addTarnJson_TagTag2Vec(const char *tag, const char *tag2, std::vector<double> *values);
// Per-id numbers: SOURCES, POWER_SOURCES, NETWORK, HEAT, CUR_FLUX / J.
int _addTarnJson_TagTag2ID(const char *tag, const char *tag2, int id, double value);
// Per-id arrays: FORCE_J_B, FORCE_NODAL, MAGNETIC_ENERGY, ELECTRIC_ENERGY,
// IRON_LOSS, MAG_FLUX / B.
int _addTarnJson_TagTag2IDVec(const char *tag, const char *tag2, int id, std::vector<double> *values);
// "COIL_FORCE": object a -> object b -> arrays.
int _addTarnJson_TagIDID2Vec(const char *tag, int a, int b, std::vector<double> *values);
// Accept nothing.
int _addTarnJson_Tag(const char *tag);
int _addTarnJson_TagID(const char *tag, int id);
int _addTarnJson_TagTag2Tag3(const char *tag, const char *tag2, const char *tag3);
}
