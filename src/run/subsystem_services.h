// The services that the top floor installs in the lower subsystems: each is
// the entry of a function table that a lower folder declares and that a
// higher folder implements. A lower folder that finds its entry empty stops
// the run naming the missing subsystem.
#pragma once

// The COIL subsystem's services of the field sources (sources/
// coil_source_services.h and the reader of the COIL element cards).
void install_coil_source_services();
// The magnet sources' services of the material laws (materials/
// material_services.h).
void install_material_point_services();
// The current induced in the conductors of conductor sources (sources/
// conductor_current_sum.h), from the field quantities.
void install_source_conductor_services();
// All of the above: called first when the control input is read, and by the
// tests that use the services.
void install_subsystem_services();
