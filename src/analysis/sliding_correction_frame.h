// Whether the periodic state that the time-periodic correction of a
// sliding-surface run assumes is the one its sources and motion give.
#pragma once

// The correction (N_CORRECT) of a run with sliding surfaces takes every
// unknown over its |N_CORRECT| steps as repeating (N_CORRECT positive) or,
// in the anti-periodic form, the rotor meshes' unknowns as repeating and the
// stator's and the faces' grid unknowns as changing sign. That is the
// periodic state of the run when the field moves with the rotor: each
// source of the stator repeats (changes sign) over those steps, each source
// of a rotor repeats, and the rotor turns to an image of its start of the
// right sign. A source in the stator that stays as it is (a magnet, a
// direct current) under the anti-periodic form breaks it: the stator's field
// then repeats and a rotor's conductors see theirs change sign, and the
// correction draws every period away from the periodic state. Stops the run
// naming N_CORRECT and what breaks it. with_mesh: false at the control
// input (motions, supplies, COIL and conductor sources by IN_ROTOR); true
// for each mesh model once it is read (MAGNET sources by the mesh of their
// elements).
void refuse_sliding_correction_frame(bool with_mesh);
