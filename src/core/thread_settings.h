// The thread team of the run, set once by the control input's parallel card
// and read by the parallel kernels (element loops, solvers, factorisations).
#pragma once

extern int numthreads;     // threads of a parallel region (0 until the card)
extern int numBlockICCG;   // row blocks of the block-parallel solvers
extern int parallel_type;  // 1 parallel mode of the solvers, 0 sequential
extern int parallelFlag;   // 1 while the time loop uses the parallel solvers
