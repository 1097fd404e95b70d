"""The conducting sphere of ac_sphere_threads (radius 1 m, sigma = 1e6 S/m, in
a uniform field of peak 1 T, a/delta = 1, no gauge, REGULARIZATION 1) with
its system assembled and solved as asymmetric (MATRIX_ASYMMETRICITY 1:
ILU-BiCGSTAB), with PARALLEL_NO 1 and PARALLEL_NO 4. With four threads the
asymmetric solve runs on the threads (the check file says so: "Threads of the
asymmetric solve =4"), with the one-thread factor and substitution; only the
order of the threads' partial sums differs, so it converges to the same
tolerance (ICCG_CONV 1e-10): the two runs' Joule losses must agree to 1e-5 of
the loss, and each must come within 3 % of the exact loss
P = pi w a^3 (B0^2 / mu0) Im F(ka), F(x) = 1 - 3/x^2 + 3 cot(x)/x."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

sphere = qvlib.sibling_case("ac_sphere_threads", "ac_sphere_threads_case")


def body():
    sphere.compare(sys.argv[1], sys.argv[2], asymmetric=True)
    print("AC asymmetric sphere on threads: passed")


qvlib.main(body)
