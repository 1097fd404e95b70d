/*
 * Stops the run before the iteration if a material's magnetic law lacks the evaluator that the
 * chosen nonlinear method calls. It walks the material table and tests the function pointers of
 * each law, so the material section must be read first. The first unsuitable material ends the
 * run.
 */
#include "materials/non_linear_method_laws.h"

#include "core/exit.h"
#include "core/files.h"
#include "input/solver_controls.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"

void check_laws_of_non_linear_method() {
  if (non_linear_iteration == nullptr) return;
  const int method = non_linear_iteration->method;
  // Only the fixed-point (1) and stored-H (2) methods ask for a special evaluator, so other
  // methods pass unchecked.
  if (method != 1 && method != 2) return;
  for (int k = 0; k < no_mat_properties; ++k) {
    const _MagneticProperty *law = mat_properties[k].magnetic;
    // Linear laws need no iteration, and a material without a magnetic law has nothing to test.
    if (law == nullptr || law->type == MAGNETIC_LINEAR) continue;
    // Method 2 demands the isotropic type as well as the inverse curve, so a law of another type
    // is refused even if it has B_and_dHdB.
    const bool usable = method == 1 ? law->H_and_nu != nullptr
                                    : law->type == MAGNETIC_ISOTROPIC_NONLINEAR && law->B_and_dHdB != nullptr;
    // A hysteresis law has no reluctivity of its own: it gives H only along
    // the history of its points, so only the fixed point with the vacuum's
    // (NON_LINEAR_METHOD -1) iterates it.
    const bool hysteresis = law->type == MAGNETIC_JILES_ATHERTON || law->type == MAGNETIC_PLAY_MODEL;
    if (usable && method == 1 && hysteresis && non_linear_iteration->fixed_point_vacuum == 0) {
      error_message("**** NON_LINEAR_METHOD 1: the fixed point with the material's reluctivity on the hysteresis law "
                    "%s (MagneticType %d) of material %d is not defined: a hysteresis law gives H only along the "
                    "history of its points and has no reluctivity of its own to iterate with. Use NON_LINEAR_METHOD "
                    "-1 (the fixed point with the vacuum's reluctivity) or 0 (Newton-Raphson). Job stops. ****\n",
                    magnetic_law_name(law->type), law->type, mat_properties[k].id);
      EXIT(1);
    }
    if (usable) continue;
    error_message("**** The %s method cannot iterate the magnetic law %s (MagneticType %d) of material %d: "
                  "the law has no %s. Use NON_LINEAR_METHOD 0. ****\n",
                  method == 1 ? "fixed-point" : "stored-H", magnetic_law_name(law->type), law->type,
                  mat_properties[k].id, method == 1 ? "reluctivity evaluator" : "inverse B(H) of an isotropic curve");
    EXIT(1);
  }
}
