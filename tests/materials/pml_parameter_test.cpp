/*
 * Reads an absorbing layer card for a material with scalar permittivity and permeability and
 * checks the complex tensors that replace both. LayerMaterial supplies such a material, Input
 * supplies the card, and set_PML_parameter rewrites the coefficients in place. The remaining tests
 * cover cards outside their range and materials whose coefficients cannot be stretched, both of
 * which end the run with code 1.
 */
#include "materials/pml_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "materials/magnetic_property.h"
#include "materials_fixture.h"

namespace {

using PmlParameterTest = qvtest::MaterialsTest;

// A Cartesian frame (id 3) whose EZ is global x.
_COORDINATE pml_frame = {3, 1, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};

// The material points into its own members, so a copy would still refer to the coefficients of the
// original. The conductor bit is set beforehand to show that adding the PML bit keeps it.
struct LayerMaterial {
  _LinearProperty eps{};
  _LinearProperty mu{};
  _MagneticProperty law{};
  _MAT_PROPERTY mat{};
  LayerMaterial(double d, double t) {
    eps.set_value(d);
    mu.set_value(t);
    law.type = MAGNETIC_LINEAR;
    law.data = &mu;
    mat.id = 4;
    mat.eps = &eps;
    mat.magnetic = &law;
    mat.flags = MAT_FLAG_CONDUCTOR;
  }
};

// The tolerance is about 1e-15 absolute for small values and grows with the size of the expected
// one.
void expect_complex(COMPLEX z, double re, double im) {
  EXPECT_NEAR(z.re, re, 1e-15 * (1 + std::abs(re)));
  EXPECT_NEAR(z.im, im, 1e-15 * (1 + std::abs(im)));
}

// The tensors are (s, s, 1/s) times the old scalar, s = PML_REAL - j PML_IMAG,
// in the card's frame; every other bit of the flag byte stays.
TEST_F(PmlParameterTest, TensorsAreTheStretchAlongTheFrameAxes) {
  // A card naming frame 3 is resolved through this table, so it must be in place before the card
  // is read.
  coordinates = &pml_frame;
  no_coordinates = 1;
  const double d = 2.5 * EPS0, t = 3.0 * MU0;
  const struct {
    const char *card;
    const _COORDINATE *frame;  // null: the global frame
    // The inverse is the conjugate over the squared modulus: for s = 2 - 3j it is (2 + 3j) / (4 +
    // 9), hence 2/13 and 3/13 with a positive imaginary part.
    double s_re, s_im, inv_re, inv_im;
  } cases[] = {
      {"0 1 1\n", nullptr, 1, -1, 0.5, 0.5},
      {"3 2 3\n", &pml_frame, 2, -3, 2.0 / 13, 3.0 / 13},
      {"0 1.0 4\n", nullptr, 1, -4, 1.0 / 17, 4.0 / 17},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.card);
    Input(std::string("* COORD_ID * PML_REAL * PML_IMAG *\n") + c.card);
    LayerMaterial m(d, t);
    set_PML_parameter(&m.mat);
    EXPECT_EQ(m.mat.flags, MAT_FLAG_CONDUCTOR | MAT_FLAG_PML);
    for (const _LinearProperty *p : {&m.eps, &m.mu}) {
      const double v = p == &m.eps ? d : t;
      ASSERT_EQ(p->anisotropic(), 1);
      // Stops the test before complex_anisotropy() is used on a coefficient of another kind.
      ASSERT_EQ(p->kind(), 2);
      EXPECT_EQ(p->cylindrical(), 0);
      const ComplexLinearAnisotropy *a = p->complex_anisotropy();
      if (c.frame != nullptr) {
        EXPECT_EQ(a->coordinate, c.frame);
      } else {
        EXPECT_EQ(a->coordinate, coordinate_pointer(0));
      }
      expect_complex(a->x, c.s_re * v, c.s_im * v);
      expect_complex(a->y, c.s_re * v, c.s_im * v);
      expect_complex(a->z, c.inv_re * v, c.inv_im * v);
    }
  }
  // The spacing differs from the comment line in the input, so this matches the reader's own
  // heading and not an echo of that line.
  EXPECT_NE(CheckText().find("* COORD_ID *  PML_REAL *  PML_IMAG  * "), std::string::npos);
}

// A frame id below 0 is refused, as is either stretch part below 1; exactly 1 is accepted in the
// test above. The nan cards matter because every ordered comparison with nan is false, so a plain
// "less than 1" test would let them through.
TEST_F(PmlParameterTest, CardOutsideItsRangeStopsTheRun) {
  for (const char *card : {"-1 1 1\n", "0 0.5 1\n", "0 1 0\n", "0 1 0.99\n", "0 nan 2\n", "0 2 nan\n"}) {
    SCOPED_TRACE(card);
    EXPECT_EXIT(
        {
          Input(card);
          LayerMaterial m(EPS0, MU0);
          set_PML_parameter(&m.mat);
        },
        ::testing::ExitedWithCode(1), "Error in card No\\.1 in file input");
  }
}

// The card itself is valid here, so the stop comes from the material, and the message names its id
// 4.
TEST_F(PmlParameterTest, MaterialWithoutScalarCoefficientsStopsTheRun) {
  EXPECT_EXIT(
      {
        Input("0 1 1\n");
        LayerMaterial m(EPS0, MU0);
        m.mat.eps = nullptr;
        set_PML_parameter(&m.mat);
      },
      ::testing::ExitedWithCode(1), "material 4 needs a scalar real permittivity");
  // law.data still points to a linear coefficient; changing the type alone is enough for the
  // permeability to be refused.
  EXPECT_EXIT(
      {
        Input("0 1 1\n");
        LayerMaterial m(EPS0, MU0);
        m.law.type = MAGNETIC_ISOTROPIC_NONLINEAR;
        set_PML_parameter(&m.mat);
      },
      ::testing::ExitedWithCode(1), "material 4 needs a scalar real permeability");
}

}  // namespace
