// The coils' field kept at the integration points between records: at every
// record, whatever moved since (the coil's own motion, the global motion of a
// coil-motion run, the mesh point itself), the field given is the one formed
// at the point anew, bit for bit.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "coil_input_support.h"
#include "coils/coil_point_fields.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "input/motions.h"
#include "mesh/meshed_model.h"

namespace {

using coil_test::CoilInput;

class CoilPointFields : public CoilInput {
 public:
  ~CoilPointFields() override {
    for (int i = 0; i < field_sources.no_field_sources; ++i) {
      _EXTERNAL_FIELD *x = field_sources.data[i]->field.external;
      FREE(&x->point_fields.first, "point_fields.first");
      FREE(&x->point_fields.values, "point_fields.values");
      FREE(&x->point_fields.stamps, "point_fields.stamps");
      x->point_fields = {};
      field_sources.data[i]->field.external = nullptr;  // the fixture frees the records
    }
    clear_field_sources();
    v_elements = nullptr;
    no_v_elements = 0;
    global_motion = nullptr;
    calculation.coil_motion = 0;
  }
  _FIELD_SOURCE *Coil(const char *card, double amplitude) {
    Input(card);
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = SOURCE_COIL;
    s->amplitude = amplitude;
    s->field.external = Read(1);
    return s;
  }
};

// Two loops, one standing and one carried by its motion, in a coil-motion
// run whose global motion moves too; one tetrahedron whose point moves at
// one record. Each row is a record: what stands where.
TEST_F(CoilPointFields, EveryRecordGivesTheFieldFormedAnew) {
  if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
  set_v_element_types_of_orders(1, 1, 0);
  Coil("LOOP 1000 0.3 -0.5 0.01 0.02\nEND\n", 2.0);
  _FIELD_SOURCE *moving = Coil("LOOP 1000 0.3 0.4 0.01 0.02\nEND\n", -1.5);
  _MOTION own{}, global{};
  moving->field.external->motion = &own;
  global_motion = &global;
  calculation.coil_motion = 1;
  _V_ELEMENT element{};
  element.type = TETRA_N4E6;
  v_elements = &element;
  no_v_elements = 1;
  const GAUSSN *rule = *element.type->gauss;
  ASSERT_GT(rule->no_points, 1);
  struct Record {
    double coil_z, global_x, shift;  // the moving coil's z, the global motion's x, the mesh point's shift
  };
  const std::vector<Record> records = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.05, 0.0, 0.0}, {0.05, 0.0, 0.0},
                                       {0.05, 0.02, 0.0}, {0.05, 0.02, 0.01}, {0.0, 0.0, 0.0}};
  std::vector<double> first_record;
  for (size_t r = 0; r < records.size(); ++r) {
    own.z = records[r].coil_z;
    global.x = records[r].global_x;
    // Two sweeps per record (the energy's and the forces').
    for (int sweep = 0; sweep < 2; ++sweep) {
      const CoilPointFieldScope kept;
      for (int p = 0; p < rule->no_points; ++p) {
        const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
        const double point[3] = {0.1 * u + records[r].shift, 0.1 * v, 0.1 * w - 0.05};
        double got[3], formed[3];
        coil_sources_B_at_element_point(&element, u, v, w, point, 0, 2, nullptr, got);
        coil_sources_B_at_a_point(point, 0, 2, nullptr, formed);
        EXPECT_EQ(std::memcmp(got, formed, sizeof got), 0)
            << "record " << r << " sweep " << sweep << " point " << p << ": " << got[2] << " against " << formed[2];
        if (r == 0 && sweep == 0) first_record.insert(first_record.end(), formed, formed + 3);
        // The case tells: each change of the row changes the field there.
        if (sweep == 0 && p == 0 && r > 0 && r + 1 < records.size() && r != 1 && r != 3) {
          EXPECT_NE(formed[2], first_record[2]) << "record " << r;
        }
      }
    }
  }
  // Every point was kept, and formed again only when its coil's placement
  // changed: the standing coil's three (the global motion carries the mesh
  // past it), the moving one's four.
  const _COIL_POINT_FIELDS &standing = field_sources.data[0]->field.external->point_fields;
  const _COIL_POINT_FIELDS &carried = moving->field.external->point_fields;
  ASSERT_NE(standing.first, nullptr);
  EXPECT_EQ(standing.first[1], rule->no_points);
  EXPECT_EQ(standing.stamp, 3u);
  EXPECT_EQ(carried.stamp, 4u);
}

}  // namespace
