#include "analysis/solve_phase_services.h"

#include "post/json/tarn_json.h"
#include "post/output_steps.h"

_SOLVE_PHASE_SERVICES solve_phase_services = {
    nullptr,  // input_potentials: the map of variables is not part of the build
    nullptr,  // set_initial_solution2: the solution file is not part of the build
    nullptr,  // file_solutions_write_1
    nullptr,  // file_solutions_read_1
    is_output_step,
    _addTarnJson_TagTag2VecB,
    _addTarnJson_TagTag2VecI,
    _addTarnJson_TagTag2Vec,
};
