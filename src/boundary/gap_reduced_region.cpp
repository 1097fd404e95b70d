#include "boundary/gap_processing.h"
#include "mesh/gap_element.h"

_GAP_ELEMENT *gap_element_in_reduced_region(const _MESHED_MODEL *model, int *side) {
  for (int i = 0; i < model->no_gap_elements; i++)
    for (int s = GAP_UPPER; s <= GAP_LOWER; s++) {
      const _V_ELEMENT *v = model->gap_elements[i].side[s].element;
      if (v != nullptr && ((v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0) {
        *side = s;
        return &model->gap_elements[i];
      }
    }
  return nullptr;
}
