// Every test of this program may use the element type records directly, also
// when it runs alone: set them up once before any test.
#include <gtest/gtest.h>

#include "quantities_fixture.h"

namespace {
class ElementTypesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { qvq::ensure_types(); }
};
::testing::Environment *const element_types_environment =
    ::testing::AddGlobalTestEnvironment(new ElementTypesEnvironment);
}  // namespace
