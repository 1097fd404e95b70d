// The deformed-mesh cards of the MOTION section: per motion the two motion
// positions between which the deforming nodes move, the rigid and the
// deforming materials, the control-volume material and the neutral-file
// switch. Sets the motion kind of the named materials.
#pragma once

struct _MOTION;

// Reads n blocks (block k for motions[k]) into the new array deformed_mesh.
void read_deformed_motion_region(int n, _MOTION *motions);
// The motion kind of a volume material (0 fixed, 1 rigid, 2 deforming).
struct _MAT_PROPERTY;
int material_motion_kind(const _MAT_PROPERTY *m);
// The motion kind of a surface material (thin-conductor sheets).
struct _SMAT_PROPERTY;
int surface_motion_kind(const _SMAT_PROPERTY *s);
// The id of a volume material that a turning deformed-mesh motion
// (PHI_TIME_ID) moves and whose magnetic law's axes would not turn with it:
// deforming elements, and rigid elements of a nonlinear law, take their law
// at the moved nodes in the frame of the material card (rigid elements of a
// linear law keep the matrix made where they were read, which turns with
// them; rigid nonlinear magnets meet their law in their rest axes). A
// deforming magnet, linear or nonlinear, keeps its card's direction and
// frame and is not counted here. 0 when there is none.
int material_whose_law_stays_while_turning();
// Whether a turning deformed-mesh motion (PHI_TIME_ID) stretches elements of
// the material (it is one of that motion's deforming materials).
bool material_deforms_while_turning(const _MAT_PROPERTY *m);
