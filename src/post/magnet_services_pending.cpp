// Stand-in for the element magnetization of the magnet module while that
// module is not part of the build: it stops the run with a message.
#include "core/exit.h"
#include "core/files.h"
#include "post/magnetization_output.h"


void element_magnetization(_V_ELEMENT *, double m[4]) {
  m[0] = m[1] = m[2] = m[3] = 0.0;
  error_message("**** MAGNETIZATION output: the magnetization of magnet elements is not available in this build ****\n");
  EXIT(1);
}
