// Nonconforming-surface section of the control input.
#pragma once

// Reads the section into nonconformal_faces (QUAD_TRI 2 only): the first
// face card with LINE_INPUT and N_FACES, each face's periodic condition
// cards and line cards, then the cards of the further faces. A card that
// fails its check, a face grid without a positive pitch and step, a
// moving-direction grid (DIV_OPTION) and an open grid in a run with CYCLIC
// conditions stop the run at the card.
void read_nonconformal_surface_conditions();
