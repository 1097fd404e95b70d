// The requests of a control input that this build cannot carry out. They are
// decided once, right after the control input has been read and before any
// mesh work, so that a run never stops on them after a long pre-processing or
// solve; each stop names the card or feature. The later phases keep their own
// checks as a second line of defence.
#pragma once

// Every refusal below in card order, the warnings of settings that the run
// carries out in a reduced form (check file), then the result paths. Needs
// the post-processing file records (ffile_post_set).
void refuse_unbuilt_requests();

// A thin-conductor surface material listed among a regular mesh's materials
// (MAT_ID_NOS) stops the run: no sheet is a moving conductor. Called before
// the regular meshes are linked to their materials.
void refuse_sheets_in_regular_meshes();

// A COIL source whose POTENTIAL names a reduced-potential region that no
// material has would add its field nowhere: the run stops naming the coil's
// series number and the region.
void refuse_coils_without_region();

// A COIL series of a CIRCUIT or NETWORK without REGULARIZATION stops when
// the axial tree gauge (TREE_GAUGE 1 to 3) left free_groups > 0 node groups
// unreached (identify_tree): their gradients would leave it no current.
void refuse_unregularized_coil_series_over_open_tree(int free_groups);

// Stops, naming the file, when a file that the solve or post-processing of
// this run writes exists as a directory in the run directory.
void refuse_result_paths_taken_by_directories();
