#include "hysteresis/shape_file_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "play_model_fixture.h"
#include "test_support.h"

namespace {

class ShapeFileTest : public ::testing::Test {
 protected:
  void SetUp() override { free_play_models(); }
  void TearDown() override {
    free_play_models();
    ffile_playmodel_shape = nullptr;
  }
  void Shape(const std::string &text) { qvtest::write_text(run_.path("shape"), text); }
  qvtest::RunDirectory run_;
};

// The rows of hysteron i of a standard block (n hysterons, Bs), with the
// values of qvtest::shape_value for `angles` data angles.
std::string standard_rows(int n, double Bs, int angles) {
  std::ostringstream s;
  s.precision(17);
  const double delta = Bs / n;
  for (int i = 0; i < n; ++i) {
    const double R = Bs - i * delta;
    for (int k = 0; k < n - i + 1; ++k) {
      const double x = -R + 2 * delta * k;
      s << x;
      for (int a = 0; a < angles; ++a) s << " " << qvtest::shape_value(i, a, x);
      s << "\n";
    }
  }
  return s.str();
}

TEST_F(ShapeFileTest, BlocksBecomeTheListOfModels) {
  // Block 1: id alone (dimension 2), four values on the model card, no
  // angles; rotational losses; no anisotropy curves. A heading between two
  // blocks is not an id. Block 2: three-dimensional, two data angles over a
  // continued list, anisotropy curves. Then id -1 ends the models.
  std::string text = "7\n* IO_v Bs Hs n *\n1 1.5 200 3\n" + standard_rows(3, 1.5, 1) +
                     "* Rotational losses *\n2\n0.7 123.0\n1.5 99.0\n* Anisotropic functions *\n0 0\n";
  text += "* the next model *\n9 3\n1 1.8 300 2 0 0 2 1\n0 90\n" + standard_rows(2, 1.8, 2) +
          "0\n2 2\n0\n0 1 1\n1 1.2 0.9\n90\n0 1 1\n1 0.8 1.1\n";
  text += "-1 3\n11\nthis is never read\n";
  Shape(text);
  readShapeFile(2, 0.05);

  BaseModel *a = find_play_model(7);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, playModels);
  EXPECT_EQ(a->getDimension(), 2);
  EXPECT_EQ(a->getNumberOfHysterons(), 3);
  EXPECT_DOUBLE_EQ(a->getBs(), 1.5);
  EXPECT_EQ(a->getNumberOfAngles(), 1);
  // Slopes: the step between rows over 2 Bs/n; the last row unitFactor for
  // the zero-width hysteron, 0 for the others.
  const PlayHysteron &h0 = a->getHysteron(0), &h2 = a->getHysteron(2);
  EXPECT_EQ(h0.nPoints, 4);
  EXPECT_NEAR(h0.row(0, 1)[2], (h0.row(0, 2)[1] - h0.row(0, 1)[1]) / 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(h0.row(0, 3)[2], 1.0 / ConstantParameter::mu0);
  EXPECT_EQ(h2.row(0, 1)[2], 0.0);
  EXPECT_DOUBLE_EQ(h2.row(0, 0)[0], -0.5);
  // Rotational losses: the row inside (Bs/n, Bs) is measured over predicted,
  // the row at Bs is 1.0.
  EXPECT_TRUE(a->getIsVectorIdentified());
  auto *pa = dynamic_cast<PlayModel<PlayHysteron2d> *>(a);
  ASSERT_NE(pa, nullptr);
  const LossData *loss = pa->getRotLossData();
  ASSERT_NE(loss, nullptr);
  EXPECT_NEAR(loss->ratio[0], 123.0 / a->calculateRotLossMod(0, 0.7), 1e-12);
  EXPECT_EQ(loss->ratio[1], 1.0);
  EXPECT_EQ(pa->getAnisoCurves(), nullptr);
  EXPECT_EQ(pa->getBminRotLossCorrection(), 0.05);

  BaseModel *b = find_play_model(9);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, nullptr);
  auto *pb = dynamic_cast<PlayModel<PlayHysteron3d> *>(b);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->getNumberOfAngles(), 2);
  EXPECT_TRUE(pb->getAngDependent());
  EXPECT_EQ(pb->getSymMode(), 1);
  EXPECT_EQ(pb->getDataAngle(1), 90.0);
  EXPECT_NEAR(pb->getHysteron(1).row(1, 1)[1], qvtest::shape_value(1, 1, 0.9), 1e-12);
  EXPECT_FALSE(pb->getIsVectorIdentified());
  ASSERT_NE(pb->getAnisoCurves(), nullptr);
  EXPECT_EQ(pb->getAnisoCurves()->count, 2);
  EXPECT_EQ(pb->getAnisoCurves()->curves[1].angle, 90.0);
  EXPECT_EQ(pb->getAnisoCurves()->curves[1].fy[1], 1.1);
  EXPECT_EQ(find_play_model(11), nullptr);

  // The echo: the id lines with their dimension, the end line counting the
  // lines of the card reader (headings included, id lines not).
  const std::string check = run_.check_text();
  EXPECT_NE(check.find("* PlayModel_ID * dimension*\n7   2\n"), std::string::npos);
  EXPECT_NE(check.find("* PlayModel_ID * dimension*\n9   3\n"), std::string::npos);
  EXPECT_NE(check.find("* PlayModel_ID * dimension*\n-1   3\n"), std::string::npos);
  const int lines = (2 + 9 + 6) + (1 + 1 + 5 + 2 + 6);  // the two blocks; the heading between them is skipped
  EXPECT_NE(check.find(" " + std::to_string(lines) + " cards are read."), std::string::npos) << check;
}

// A model read from the file behaves as the same model built in memory.
TEST_F(ShapeFileTest, ReadModelEqualsTheModelOfItsTables) {
  Shape("3\n1 1.8 300 8\n" + standard_rows(8, 1.8, 1) + "0\n0 0\n");
  readShapeFile(1, 0.0);
  std::unique_ptr<BaseModel> ref = qvtest::make_model(qvtest::ModelSetup{});
  BaseModel *m = find_play_model(3);
  ASSERT_NE(m, nullptr);
  double X[2] = {0, 0}, F[2], G[2];
  for (int k = 0; k < 200; ++k) {
    X[0] = 2.2 * std::sin(0.07 * k), X[1] = 1.1 * std::sin(0.05 * k + 1);
    m->update(0, X, F);
    ref->update(0, X, G);
    ASSERT_NEAR(F[0], G[0], 1e-9 * (1 + std::fabs(G[0])));
    ASSERT_NEAR(F[1], G[1], 1e-9 * (1 + std::fabs(G[1])));
  }
}

TEST_F(ShapeFileTest, GeneralTablesSetEveryWidthField) {
  // Two hysterons: hysteron 0 with 3 rows, hysteron 1 (width 0.6) with 2.
  Shape("4\n1 1.5 100 2 1 0.8\n* No.ShapeFunction * Zeta *\n3 0\n-1.5 -700\n0 0\n1.5 700\n"
        "2 0.6\n-0.9 50\n0.9 -50\n0\n0 0\n");
  readShapeFile(1, 0.0);
  BaseModel *m = find_play_model(4);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->getBr(), 0.8);
  const PlayHysteron &h1 = m->getHysteron(1);
  EXPECT_EQ(h1.width, 0.6);
  EXPECT_DOUBLE_EQ(h1.halfRange, 0.9);
  EXPECT_DOUBLE_EQ(h1.invWidth, 1.0 / 0.6);
  EXPECT_DOUBLE_EQ(h1.invHalfRange, 1.0 / 0.9);
  EXPECT_DOUBLE_EQ(h1.row(0, 0)[2], -100.0 / 1.8);
  EXPECT_DOUBLE_EQ(m->getHysteron(0).row(0, 0)[2], 700.0 / 1.5);
  // The hysteron with width keeps to its width of the input.
  double X[2] = {1.0, 0.0}, F[2], p[4];
  m->update(0, X, F);
  X[0] = 0.7;
  m->update(0, X, F);
  m->getHysterons(0, p);
  EXPECT_NEAR(p[2], 0.4, 1e-12);
}

TEST_F(ShapeFileTest, FaultsStopTheRunAtInput) {
  const std::string block = "1 1.5 200 3\n" + standard_rows(3, 1.5, 1) + "0\n0 0\n";
  const struct {
    const char *what;
    std::string text;
    const char *message;
  } cases[] = {
      {"a block cut short", "5\n1 1.5 200 3\n-1.5 0\n-0.5 1\n", "Error in card No.3 in file shape"},
      {"no rotational-loss card", "5\n1 1.5 200 3\n" + standard_rows(3, 1.5, 1), "Error in card No.10 in file shape"},
      {"Bs 0", "5\n1 0 200 3\n", "Error in card No.1 in file shape"},
      {"a negative angle count", "5\n1 1.5 200 3 0 0 -2\n", "Error in card No.1 in file shape"},
      {"dimension 4", "5 4\n" + block, "dimension 4; only 2 and 3"},
      {"text in place of an id", "5\n" + block + "next model\n" + block, "holds no PlayModel ID"},
      {"general tables of 3 hysterons", "5\n1 1.5 200 3 1\n", "need No.Hysteron 2"},
      {"a general table of the wrong length", "5\n1 1.5 200 2 1\n2 0\n", "needs 3 rows"},
      {"a count beyond the file", "5\n1 1.5 200 3\n" + standard_rows(3, 1.5, 1) + "900000\n",
       "the rotational-loss count 900000 is more than the rest of file shape"},
      {"a table too large for the file", "5\n1 1.5 200 50000\n", "No.Hysteron 50000 is more than the rest"},
      {"anisotropy curves of one row", "5\n1 1.5 200 3\n" + standard_rows(3, 1.5, 1) + "0\n1 1\n",
       "Error in card No.12 in file shape"},
      {"descending anisotropy angles",
       "5\n1 1.5 200 3\n" + standard_rows(3, 1.5, 1) + "0\n2 2\n90\n0 1 1\n1 1 1\n45\n", "Error in card No.16 in file shape"},
  };
  for (const auto &c : cases) {
    Shape(c.text);
    EXPECT_EXIT(readShapeFile(1, 0.0), testing::ExitedWithCode(1), c.message) << c.what;
  }
  std::remove(run_.path("shape").c_str());
  EXPECT_EXIT(readShapeFile(1, 0.0), testing::ExitedWithCode(1), "file shape cannot be opened");
}

TEST_F(ShapeFileTest, AnAngleAbove180IsReportedAndLeftAtZero) {
  Shape("5\n1 1.5 200 3\n" + standard_rows(3, 1.5, 1) + "0\n1 2\n190\n0 1 1\n1 2 2\n");
  testing::internal::CaptureStderr();
  readShapeFile(1, 0.0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("異方性の角度の範囲を超えています"), std::string::npos);
  auto *m = dynamic_cast<PlayModel<PlayHysteron2d> *>(find_play_model(5));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->getAnisoCurves(), nullptr);
  EXPECT_EQ(m->getAnisoCurves()->curves[0].angle, 0.0);
  EXPECT_EQ(m->getAnisoCurves()->curves[0].fx[1], 2.0);
}

}  // namespace
