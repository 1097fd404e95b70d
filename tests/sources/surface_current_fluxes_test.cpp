#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dofs/unknowns.h"
#include "solvers/sparse_vector.h"
#include "source_test_support.h"
#include "sources/surface_current_fluxes.h"

namespace {

using qvtest::SourcesTest;

// The flux file of a run with 6 unknowns, written record by record.
class SurfaceCurrentFluxFile : public SourcesTest {
 protected:
  SurfaceCurrentFluxFile() { no_unknowns = 6; }
  ~SurfaceCurrentFluxFile() override { no_unknowns = 0; }

  struct Record {
    int series_no;
    std::vector<int> index;
    std::vector<double> values;
    bool has_vector = true;
  };

  void Write(const std::vector<Record> &records) {
    _FFILE *f = ffile_create("load_vector_sufcur", FFILE_BINARY);
    ASSERT_NE(ffile_open(f, "w"), nullptr);
    for (const Record &r : records) {
      SPARSE_VECTOR *v = nullptr;
      if (r.has_vector) {
        v = allocate_sparse_vector(static_cast<int>(r.index.size()));
        for (size_t k = 0; k < r.index.size(); ++k) v->index[k] = r.index[k], v->values[k] = r.values[k];
      }
      write_flux_vector_of_sufcur(f, r.series_no, v);
      if (v != nullptr) free_sparse_vector(v);
    }
    ffile_close(f);
  }

  // Raw int32 words, for files that no writer of the system makes.
  void WriteWords(const std::vector<int32_t> &words) {
    FILE *fp = fopen(run_.path("load_vector_sufcur").c_str(), "wb");
    fwrite(words.data(), sizeof(int32_t), words.size(), fp);
    fclose(fp);
  }

  static _FIELD_SOURCE Source(int series_no) {
    _FIELD_SOURCE s{};
    s.type = SOURCE_SUFCUR;
    s.SERIES_NO = series_no;
    return s;
  }

  const double x_[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
};

// Sources without a vector leave the lone series number 0, which the search
// steps over: the vectors after it are found, each record read and released
// before the next.
TEST_F(SurfaceCurrentFluxFile, FluxIsTheDotProductOfTheSourcesOwnRecord) {
  Write({{3, {}, {}, false}, {5, {0, 2}, {0.5, -1.0}}, {4, {}, {}, false}, {9, {1, 5}, {2.0, 0.25}}});
  _FIELD_SOURCE five = Source(5), nine = Source(9);
  EXPECT_DOUBLE_EQ(calculate_flux_of_sufcur(&five, x_), 0.5 * 1.0 - 1.0 * 3.0);
  EXPECT_DOUBLE_EQ(calculate_flux_of_sufcur(&nine, x_), 2.0 * 2.0 + 0.25 * 6.0);
  // The file is read afresh at every call.
  EXPECT_DOUBLE_EQ(calculate_flux_of_sufcur(&five, x_), -2.5);
}

TEST_F(SurfaceCurrentFluxFile, LayoutOfTheRecords) {
  Write({{2, {}, {}, false}, {7, {1, 4, 5}, {1.0, 2.0, 3.0}}});
  FILE *fp = fopen(run_.path("load_vector_sufcur").c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  int32_t head[5] = {};
  ASSERT_EQ(fread(head, sizeof(int32_t), 5, fp), 5u);
  EXPECT_EQ(head[0], 0);  // no vector: the record ends here
  EXPECT_EQ(head[1], 7);
  EXPECT_EQ(head[2], 3);
  EXPECT_EQ(head[3], 1);
  EXPECT_EQ(head[4], 4);
  fseek(fp, 0, SEEK_END);
  EXPECT_EQ(ftell(fp), 4 + 8 + 12 * 3);
  fclose(fp);
}

// A flux that cannot be made stops the run rather than reading as 0.
TEST_F(SurfaceCurrentFluxFile, MissingFileOrRecordStopsNamingTheSource) {
  _FIELD_SOURCE eight = Source(8);
  EXPECT_EXIT(calculate_flux_of_sufcur(&eight, x_), testing::ExitedWithCode(1),
              "SUFCUR source series ID 8: its flux linkage needs file load_vector_sufcur");
  Write({{8, {}, {}, false}, {5, {0}, {1.0}}});
  EXPECT_EXIT(calculate_flux_of_sufcur(&eight, x_), testing::ExitedWithCode(1),
              "SUFCUR source series ID 8: file load_vector_sufcur holds no flux vector of it");
}

TEST_F(SurfaceCurrentFluxFile, DamagedFilesStopNamingTheFile) {
  const struct {
    const char *name;
    std::vector<int32_t> words;
    const char *message;
  } cases[] = {
      {"negative series number", {-1}, "a negative series number"},
      {"count beyond the file", {5, 1000, 0}, "entry count does not fit"},
      {"count beyond the unknowns", {5, 7, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "entry count does not fit"},
      {"position outside the unknowns", {5, 1, 6, 0, 0}, "position outside the unknowns"},
      {"negative position", {5, 1, -1, 0, 0}, "position outside the unknowns"},
  };
  _FIELD_SOURCE five = Source(5);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    WriteWords(c.words);
    EXPECT_EXIT(calculate_flux_of_sufcur(&five, x_), testing::ExitedWithCode(1),
                std::string("load_vector_sufcur.*") + c.message);
  }
}

}  // namespace
