/*
 * Binds the solve phase's service pointers to the routines that implement them.
 */
#include "analysis/solve_phase_services.h"

#include "dofs/potentials_file.h"
#include "dofs/solution_files.h"
#include "input/output_steps.h"
#include "json/tarn_json.h"

// Entries match the struct's members by position, so both must keep the same order; omitted
// trailing entries become null.
_SOLVE_PHASE_SERVICES solve_phase_services = {
    input_potentials,
    set_initial_solution2,
    file_solutions_write_1,
    file_solutions_read_1,
    is_output_step,
    _addTarnJson_TagTag2VecB,
    _addTarnJson_TagTag2VecI,
    _addTarnJson_TagTag2Vec,
};
