// The JSON result writer: serialiser, document sections and entry points.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exit.h"
#include "core/files.h"
#include "json/json_builder.h"
#include "json/lib_tarn_json.h"
#include "json/tarn_json.h"
#include "test_support.h"

using json_builder::json_array;
using json_builder::json_object;
using json_builder::toJson;

namespace {

// Width 18 holds a sign or blank, one digit, the point, eleven decimals and a two-digit exponent.
// Non-negative numbers therefore start with a blank, which the expected texts below must contain.
const char *const F = "%18.11e";

// Serialises the document held in global state, so the result depends on the entry calls made
// since the last initTarnJson().
std::string doc() { return toJSONTarnJson(F); }

// Runs python3 -m json.tool over the text; true when it accepts it.
bool python_accepts(const std::string &text) {
  // mkstemp writes the unique name into this array, so it must be writable and not a pointer to a
  // literal.
  char name[] = "/tmp/qv_json_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return false;
  // The stream takes over fd. fclose flushes the text and closes both, and has to come before the
  // command reads the file.
  FILE *f = fdopen(fd, "w");
  fputs(text.c_str(), f);
  fclose(f);
  const std::string command = std::string("python3 -m json.tool ") + name + " > /dev/null 2>&1";
  // Only the exit status counts, as the output is discarded. A shell that cannot find python3 also
  // gives a non-zero status, so the text then counts as refused.
  const int status = std::system(command.c_str());
  std::remove(name);
  return status == 0;
}

// The document is shared by the whole process. Clearing it on both sides of a test keeps earlier
// entries out and leaves none behind, even when an assertion ends the body early.
class JsonDocument : public ::testing::Test {
 protected:
  void SetUp() override { initTarnJson(); }
  void TearDown() override { initTarnJson(); }
};

}  // namespace

// ---- serialiser -----------------------------------------------------------------

TEST(JsonBuilder, ArraysObjectsAndScalars) {
  EXPECT_EQ(toJson(json_array{1, 2, false}, F), "[1,2,false]");
  EXPECT_EQ(toJson(json_array{json_array{}, json_array{}}, F), "[[],[]]");
  EXPECT_EQ(toJson(json_array{}, F), "[]");
  EXPECT_EQ(toJson(json_object{}, F), "{}");
  // Keys come out in byte order whatever the order of insertion, and a key that is the start of
  // another comes first: a, ab, b.
  json_object o;
  o["b"] = 1;
  o["a"] = 2;
  o["ab"] = 3;
  EXPECT_EQ(toJson(o, F), "{\"a\":2,\"ab\":3,\"b\":1}");
  EXPECT_EQ(toJson(true, F), "true");
  EXPECT_EQ(toJson(-7, F), "-7");
  EXPECT_EQ(toJson(json_builder::json_null{}, F), "null");
}

// A three-digit exponent uses up the leading blank: 1e100 takes 1 + 1 + 11 + 5 = 18 characters
// like the others. The width is a minimum, so -1e100 would take 19.
TEST(JsonBuilder, NumberFormat) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {0.0, " 0.00000000000e+00"},
      {1.5, " 1.50000000000e+00"},
      {-1.5, "-1.50000000000e+00"},
      {-2.5e-7, "-2.50000000000e-07"},
      {1e100, "1.00000000000e+100"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(toJson(c.value, F), c.text) << c.value;
    EXPECT_EQ(std::string(c.text).size(), 18u);
  }
}

// JSON has no notation for NaN or infinity, so these become null, while a finite neighbour in the
// array keeps its place and format.
TEST(JsonBuilder, NonFiniteNumbersAreNull) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string text = toJson(json_array{nan, inf, -inf, 1.0}, F);
  EXPECT_EQ(text, "[null,null,null, 1.00000000000e+00]");
  EXPECT_TRUE(python_accepts(text));
}

TEST(JsonBuilder, TextEscaping) {
  // The slash is escaped as well, which JSON permits but does not require; the apostrophe passes
  // through unchanged.
  EXPECT_EQ(toJson(std::string("a\"b/c"), F), "\"a\\\"b\\/c\"");
  EXPECT_EQ(toJson(std::string("it's"), F), "\"it's\"");
  // Control characters become \u escapes, so that every text stays valid JSON.
  const std::string lines = toJson(std::string("line 1\nit's\tdone\x01"), F);
  EXPECT_EQ(lines, "\"line 1\\u000ait's\\u0009done\\u0001\"");
  EXPECT_TRUE(python_accepts(lines));
  EXPECT_EQ(toJson(std::string("a\\b"), F), "\"a\\\\b\"");
}

// An empty value and a float are refused with an exception. A double is accepted, so a float has
// to be converted before it is wrapped in boost::any.
TEST(JsonBuilder, UnknownKindsThrow) {
  EXPECT_THROW(toJson(boost::any(), F), std::exception);
  EXPECT_THROW(toJson(boost::any(1.0f), F), std::exception);
}

// ---- document ---------------------------------------------------------------------

TEST_F(JsonDocument, EmptyDocument) { EXPECT_EQ(doc(), "{}"); }

TEST_F(JsonDocument, ExampleLayout) {
  EXPECT_EQ(_addTarnJson_TagTag2ID("HEAT", "JOULE", 1, 150.0), 1);
  // Id 0 is filed under "TOTAL", next to the series of the numbered ids.
  EXPECT_EQ(_addTarnJson_TagTag2ID("HEAT", "JOULE", 0, 150.0), 1);
  // Calls with the same pair of tags append to one array, so the order of the calls is the order
  // of the values.
  _addTarnJson_TagTag2B("NEWTON", "CONVERGE", false);
  _addTarnJson_TagTag2B("NEWTON", "CONVERGE", true);
  _addTarnJson_TagTag2I("NEWTON", "ITERATION", 1);
  _addTarnJson_TagTag2I("NEWTON", "ITERATION", 2);
  _addTarnJson_TagTag2("NEWTON", "RESIDUAL", 0.032);
  _addTarnJson_TagTag2("NEWTON", "RESIDUAL", 4.1e-7);
  EXPECT_EQ(_addTarnJson_TagTag2("STEP", "TIME", 1e-3), 1);
  const std::string expected =
      "{\"HEAT\":{\"JOULE\":{\"1\":[ 1.50000000000e+02],\"TOTAL\":[ 1.50000000000e+02]}},"
      "\"NEWTON\":{\"CONVERGE\":[false,true],\"ITERATION\":[1,2],\"RESIDUAL\":[ 3.20000000000e-02, "
      "4.10000000000e-07]},\"STEP\":{\"TIME\":[ 1.00000000000e-03]}}";
  EXPECT_EQ(doc(), expected);
  EXPECT_EQ(doc(), expected);  // the sections keep their data
  EXPECT_TRUE(python_accepts(expected));
  initTarnJson();
  EXPECT_EQ(doc(), "{}");
}

// Sections appear in byte order, not in order of arrival. MAGNETIC_ENERGY precedes MAG_FLUX
// because N (78) is below the underscore (95) at the fourth character.
TEST_F(JsonDocument, SectionOrderIsBytewise) {
  std::vector<double> v{1.0};
  std::vector<std::vector<double>> vv{{1.0}};
  _addTarnJson_TagTag2("STEP", "TIME", 0.0);
  _addTarnJson_TagVecVec("B_INTEG", &vv);
  _addTarnJson_TagTag2IDVec("MAG_FLUX", "B", 1, &v);
  _addTarnJson_TagTag2IDVec("MAGNETIC_ENERGY", "ENERGY", 1, &v);
  _addTarnJson_TagIDID2Vec("COIL_FORCE", 1, 1, &v);
  const std::string text = doc();
  // The quotes are part of the search text, so that a whole key is found and not a piece of a
  // longer name.
  const char *names[] = {"\"B_INTEG\"", "\"COIL_FORCE\"", "\"MAGNETIC_ENERGY\"", "\"MAG_FLUX\"", "\"STEP\""};
  size_t last = 0;
  for (const char *n : names) {
    size_t at = text.find(n);
    ASSERT_NE(at, std::string::npos) << n;
    EXPECT_GE(at, last) << n;
    last = at;
  }
  EXPECT_TRUE(python_accepts(text));
}

TEST_F(JsonDocument, IdsInBytewiseOrderWithTotal) {
  // Ids are sorted as text: the minus sign comes before the digits, and 10 and 12 come before 2.
  for (int id : {12, 2, 10, 1, -3, 0})
    EXPECT_EQ(_addTarnJson_TagTag2ID("SOURCES", "CURRENT", id, 1.0), 1);
  // The key depends on the tag as well as the id. SOURCE keeps -5 as a number, whereas JOULE files
  // the same id under "TOTAL"; CURRENT above keeps even 0 as "0".
  _addTarnJson_TagTag2ID("HEAT", "SOURCE", -5, 2.0);
  _addTarnJson_TagTag2ID("HEAT", "JOULE", -5, 3.0);
  _addTarnJson_TagTag2ID("HEAT", "IMPEDANCE", 4, 4.0);
  const std::string text = doc();
  EXPECT_NE(text.find("\"CURRENT\":{\"-3\":[ 1.00000000000e+00],\"0\":[ 1.00000000000e+00],\"1\":[ "
                      "1.00000000000e+00],\"10\":[ 1.00000000000e+00],\"12\":[ 1.00000000000e+00],\"2\":[ "
                      "1.00000000000e+00]}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"SOURCE\":{\"-5\":[ 2.00000000000e+00]}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"JOULE\":{\"TOTAL\":[ 3.00000000000e+00]}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"IMPEDANCE\":{\"4\":[ 4.00000000000e+00]}"), std::string::npos) << text;
}

// Ids 0 and 1 share the key ROTOR, which therefore gets two entries, while 2, 3 and 10 are
// appended to the name. STATOR drops its id 77, and MAT with id 0 becomes TOTAL.
TEST_F(JsonDocument, RotorAndStatorKeys) {
  std::vector<double> v{1.0, 2.0};
  for (int id : {0, 1, 2, 10, 3}) EXPECT_EQ(_addTarnJson_TagTag2IDVec("FORCE_NODAL", "ROTOR", id, &v), 1);
  EXPECT_EQ(_addTarnJson_TagTag2IDVec("FORCE_NODAL", "STATOR", 77, &v), 1);
  EXPECT_EQ(_addTarnJson_TagTag2IDVec("FORCE_NODAL", "MAT", 0, &v), 1);
  const std::string a = "[ 1.00000000000e+00, 2.00000000000e+00]";
  EXPECT_EQ(doc(), "{\"FORCE_NODAL\":{\"FORCE\":{\"ROTOR\":[" + a + "," + a + "],\"ROTOR10\":[" + a +
                       "],\"ROTOR2\":[" + a + "],\"ROTOR3\":[" + a + "],\"STATOR\":[" + a + "],\"TOTAL\":[" + a +
                       "]}}}");
}

// Each CUR_FLUX value is wrapped in an array of its own, unlike the flat HEAT series, so two calls
// give two one-element arrays. COIL_FORCE nests the second id under the first, with 11 before 3 by
// text order.
TEST_F(JsonDocument, CurrentFluxAndCoilForce) {
  std::vector<double> f{1.0};
  _addTarnJson_TagTag2ID("CUR_FLUX", "J", 4, 1.0);
  _addTarnJson_TagTag2ID("CUR_FLUX", "J", 4, 2.0);
  _addTarnJson_TagIDID2Vec("COIL_FORCE", 2, 11, &f);
  _addTarnJson_TagIDID2Vec("COIL_FORCE", 2, 3, &f);
  EXPECT_EQ(doc(),
            "{\"COIL_FORCE\":{\"2\":{\"11\":[[ 1.00000000000e+00]],\"3\":[[ 1.00000000000e+00]]}},"
            "\"CUR_FLUX\":{\"J\":{\"4\":[[ 1.00000000000e+00],[ 2.00000000000e+00]]}}}");
}

TEST_F(JsonDocument, PlainSectionsAndVectors) {
  std::vector<bool> c{true, false};
  std::vector<int> it{3, 4};
  std::vector<double> r{0.5};
  std::vector<double> flux{1.0, -1.0};
  // The empty second region must come out as an empty array, so that a region's position in the
  // list is kept.
  std::vector<std::vector<double>> region{{1.0}, {}};
  // For ICCG the type of the vector picks the key, not the second tag: bool gives CONVERGE, int
  // ITERATION and double RESIDUAL. Each call adds its vector as one element, hence the double
  // brackets.
  EXPECT_EQ(_addTarnJson_TagTag2VecB("ICCG", "anything", &c), 1);
  EXPECT_EQ(_addTarnJson_TagTag2VecI("ICCG", "", &it), 1);
  EXPECT_EQ(_addTarnJson_TagTag2Vec("ICCG", "X", &r), 1);
  EXPECT_EQ(_addTarnJson_TagVec("MAG_FLUX", &flux), 1);
  EXPECT_EQ(_addTarnJson_TagVecVec("FORCE_NODAL", &region), 1);
  EXPECT_EQ(doc(),
            "{\"FORCE_NODAL\":{\"REGION\":[[[ 1.00000000000e+00],[]]]},"
            "\"ICCG\":{\"CONVERGE\":[[true,false]],\"ITERATION\":[[3,4]],\"RESIDUAL\":[[ 5.00000000000e-01]]},"
            "\"MAG_FLUX\":{\"FLUX\":[[ 1.00000000000e+00,-1.00000000000e+00]]}}");
}

TEST_F(JsonDocument, RefusedTagsCreateNothing) {
  std::vector<double> v{1.0};
  std::vector<std::vector<double>> vv{{1.0}};
  std::vector<bool> b{true};
  // Tags must match exactly: lower case here, and the trailing blank in "HEAT " below, are refused
  // with 0.
  EXPECT_EQ(_addTarnJson_TagTag2("STEP", "time", 1.0), 0);
  EXPECT_EQ(_addTarnJson_TagTag2("STEP", "RESIDUAL", 1.0), 0);
  // A known section is also refused when the shape of the data does not fit it: B_INTEG takes a
  // vector of vectors, MAG_FLUX a single vector.
  EXPECT_EQ(_addTarnJson_TagVec("B_INTEG", &v), 0);
  EXPECT_EQ(_addTarnJson_TagVecVec("MAG_FLUX", &vv), 0);
  EXPECT_EQ(_addTarnJson_TagTag2B("NEWTON", "ITERATION", true), 0);
  EXPECT_EQ(_addTarnJson_TagTag2I("NEWTON", "CONVERGE", 1), 0);
  EXPECT_EQ(_addTarnJson_TagTag2VecB("iccg", "CONVERGE", &b), 0);
  EXPECT_EQ(_addTarnJson_TagTag2ID("SOURCES", "charge", 1, 1.0), 0);
  EXPECT_EQ(_addTarnJson_TagTag2ID("HEAT ", "JOULE", 1, 1.0), 0);
  EXPECT_EQ(_addTarnJson_TagTag2IDVec("FORCE_J_B", "ROTOR", 1, &v), 0);
  EXPECT_EQ(_addTarnJson_TagIDID2Vec("COIL", 1, 2, &v), 0);
  // These three entry points return 0 although STEP is a known section.
  EXPECT_EQ(_addTarnJson_Tag("STEP"), 0);
  EXPECT_EQ(_addTarnJson_TagID("STEP", 1), 0);
  EXPECT_EQ(_addTarnJson_TagTag2Tag3("STEP", "TIME", "X"), 0);
  // A refused call must not leave its section behind, since a STEP section without entries would
  // be written as an empty object.
  EXPECT_EQ(doc(), "{}");
}

TEST_F(JsonDocument, NonFiniteValuesKeepDocumentValid) {
  std::vector<double> v{std::nan(""), std::numeric_limits<double>::infinity()};
  _addTarnJson_TagTag2("STEP", "TIME", std::nan(""));
  _addTarnJson_TagTag2IDVec("IRON_LOSS", "LOSS", 0, &v);
  const std::string text = doc();
  EXPECT_EQ(text, "{\"IRON_LOSS\":{\"LOSS\":{\"TOTAL\":[[null,null]]}},\"STEP\":{\"TIME\":[null]}}");
  EXPECT_TRUE(python_accepts(text));
}

// A surface-material id equal to a material id keeps its own series under
// "S<id>", whichever route comes first; totals are never affected.
TEST_F(JsonDocument, MaterialAndSurfaceMaterialIdsKeepBothSeries) {
  std::vector<double> m{1.0}, s{2.0}, t{3.0};
  _addTarnJson_TagTag2IDVec("FORCE_J_B", "MAT", 1, &m);
  _addTarnJson_TagTag2IDVec("FORCE_J_B", "MAT", 2, &m);
  // No material 3 has a series, so surface material 3 takes the plain key "3" and keeps it after
  // the clash on 2.
  _addTarnJson_TagTag2IDVec("FORCE_J_B", "SMAT", 3, &s);
  EXPECT_FALSE(tarnjsons_.forcejb()->clashed);
  // Key "2" already belongs to the material, so this series goes to "S2"; the next MAT entry still
  // extends "2".
  _addTarnJson_TagTag2IDVec("FORCE_J_B", "SMAT", 2, &s);
  EXPECT_TRUE(tarnjsons_.forcejb()->clashed);
  _addTarnJson_TagTag2IDVec("FORCE_J_B", "MAT", 2, &m);
  _addTarnJson_TagTag2IDVec("FORCE_J_B", "MAT", 0, &t);
  const std::string one = "[ 1.00000000000e+00]", two = "[ 2.00000000000e+00]", three = "[ 3.00000000000e+00]";
  EXPECT_EQ(doc(), "{\"FORCE_J_B\":{\"FORCE\":{\"1\":[" + one + "],\"2\":[" + one + "," + one + "],\"3\":[" + two +
                       "],\"S2\":[" + two + "],\"TOTAL\":[" + three + "]}}}");
}

TEST_F(JsonDocument, SurfaceMaterialFirstMovesToItsOwnKey) {
  std::vector<double> m{1.0}, s{2.0};
  // These two entries arrive while key "5" is free. Once MAT 5 claims it, they must appear under
  // "S5" together with the later third one, so that the series stays in one piece.
  _addTarnJson_TagTag2IDVec("FORCE_NODAL", "SMAT", 5, &s);
  _addTarnJson_TagTag2IDVec("FORCE_NODAL", "SMAT", 5, &s);
  _addTarnJson_TagTag2IDVec("FORCE_NODAL", "MAT", 5, &m);
  _addTarnJson_TagTag2IDVec("FORCE_NODAL", "SMAT", 5, &s);
  const std::string one = "[ 1.00000000000e+00]", two = "[ 2.00000000000e+00]";
  EXPECT_EQ(doc(), "{\"FORCE_NODAL\":{\"FORCE\":{\"5\":[" + one + "],\"S5\":[" + two + "," + two + "," + two +
                       "]}}}");
  EXPECT_TRUE(tarnjsons_.forcenodal()->clashed);
  initTarnJson();
  // The reset has to clear the clash flag along with the data.
  EXPECT_FALSE(tarnjsons_.forcenodal()->clashed);
  EXPECT_EQ(doc(), "{}");  // the accessor alone makes an empty keyed section, left out
}

TEST_F(JsonDocument, KeyedSectionWithoutKeysIsLeftOut) {
  // Calling an accessor is enough to create its section. The empty STEP is written as an empty
  // object, while HEAT, which is keyed by id, is dropped.
  tarnjsons_.heat();
  tarnjsons_.step();
  EXPECT_EQ(doc(), "{\"STEP\":{}}");
}

// The closing step of the file table writes the document once.
TEST(JsonFile, WrittenOnceAtClose) {
  qvtest::RunDirectory run;
  ffile_open(ffile::print_json, "w");
  initTarnJson();
  _addTarnJson_TagTag2("STEP", "TIME", 0.5);
  ffile::close(0);
  // This value arrives after the document was written. The second close must not write again, so
  // the file still holds 0.5 alone.
  _addTarnJson_TagTag2("STEP", "TIME", 1.5);
  ffile::close(0);
  const std::string text = qvtest::read_text(run.path("output.json"));
  EXPECT_EQ(text, "{\"STEP\":{\"TIME\":[ 5.00000000000e-01]}}");
  EXPECT_TRUE(python_accepts(text));
  // This test has no fixture to clean up after it, and the late value is still in the document.
  initTarnJson();
}

// A warning goes to standard error, the check file and the list "WARNINGS"
// as one line without its star frame; a later error stop keeps the list
// beside its failure record, and a new document starts without it.
TEST(JsonFile, WarningsListKeptByTheFailureRecord) {
  qvtest::RunDirectory run;
  // install_failure_record() changes process-wide hooks, so the present ones are kept here and put
  // back at the end for the tests that follow.
  void (*const installed)(const char *) = warning_record;
  const _STOP_SERVICES stops = stop_services;
  install_failure_record();
  ffile_open(ffile::print_json, "w");
  initTarnJson();
  // This ordinary section is absent from the expected file: a failed close writes the error record
  // and the warnings in its place.
  _addTarnJson_TagTag2("STEP", "TIME", 0.5);
  warning_message("**** Warning: COIL series %d carries \"no\" current. ****\n", 3);
  warning_message("**** Warning: second\nline ****\n");
  // The error message loses its final newline but keeps its stars, unlike the warnings.
  ffile::close_failed(1, "**** stopped ****\n");
  const std::string text = qvtest::read_text(run.path("output.json"));
  EXPECT_EQ(text,
            "{\"ERROR\":{\"EXIT_CODE\":1,\"MESSAGE\":\"**** stopped ****\"},\"WARNINGS\":[\"Warning: COIL series 3 "
            "carries \\\"no\\\" current.\",\"Warning: second line\"]}");
  EXPECT_TRUE(python_accepts(text));
  // The check file is plain text, so the quotes appear there without escapes.
  EXPECT_NE(qvtest::read_text(run.path("check")).find("Warning: COIL series 3 carries \"no\" current."),
            std::string::npos);
  initTarnJson();
  EXPECT_EQ(doc(), "{}");
  warning_record = installed;
  stop_services = stops;
}
