"""The nonlinear AC iteration of the saturated iron slab of
../ac_nonlinear_slab (H0 = 1000 A/m, a surface field well into saturation)
with PARALLEL_NO 1 and 4, the law at the element centres (MAT_POINTS 0) and
at the Gauss points (1). On four threads the element passes of every Newton
iteration (tangent and element loads) run on the threads, each thread adding
a block of the elements into its own copies: the sums differ from one
thread's by round-off only, so
- the runs take the same number of Newton iterations with residuals within
  1e-5 of the first one of each other (the linear solves on four threads
  precondition with the factor of another order of the rows and stop at
  other iterates within each Newton step's tolerance: 1e-6 apart here), and
  the losses agree to 1e-9;
- two four-thread runs write the same solution file byte for byte
  (MAT_POINTS 0)."""
import filecmp
import os
import sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(here, "..", "ac_nonlinear_slab"))
import qvlib
import case as slab

H0 = 1000.0
CELLS = 20  # half the slab case's cells: the comparison needs no fine column
ONE = "PARALLEL_OPTION\n1 1 0 0 0 0 1 0\n"
THREADS_LINE = "Threads of the nonlinear AC element passes ="


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = slab.D / CELLS
    xs = ([-slab.D / 2 - slab.AIR, -slab.D / 2 - slab.AIR / 2] + [-slab.D / 2 + h * i for i in range(CELLS + 1)]
          + [slab.D / 2 + slab.AIR / 2, slab.D / 2 + slab.AIR])
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)

    def run(name, threads, gauss_points):
        text = slab.inputs(h, 1000.0, H0, True, gauss_points=gauss_points)
        if ONE not in text:
            qvlib.fail("no parallel card %r in the input" % ONE)
        text = text.replace(ONE, "PARALLEL_OPTION\n1 1 0 0 0 0 %d 0\n" % threads, 1)
        rundir = os.path.join(work, name)
        doc = qvlib.run(exe, rundir, text, mesh)
        if doc.get("NEWTON", {}).get("CONVERGE") not in (True, [True], [[True]]):
            qvlib.fail("%s: the nonlinear iteration did not converge: %s" % (name, doc.get("NEWTON")))
        check = open(os.path.join(rundir, "check")).read()
        team = qvlib.team_size(threads)
        on_threads = (THREADS_LINE + "%d\n" % team) in check
        if on_threads != (team > 1):
            qvlib.fail("%s: element passes on the threads: %s" % (name, on_threads))
        return rundir, qvlib.ac_joule_loss(rundir)["TOTAL"][0], slab.newton_errors(rundir)

    for gauss_points in (0, 1):
        one_dir, one, one_errors = run("one_%d" % gauss_points, 1, gauss_points)
        four_dir, four, four_errors = run("four_%d" % gauss_points, 4, gauss_points)
        rel = abs(four - one) / one
        print("MAT_POINTS %d: loss %.12e W on one thread, %.12e W on four (%.1e apart), %d Newton iterations"
              % (gauss_points, one, four, rel, len(one_errors)))
        if rel > 1.0e-9:
            qvlib.fail("MAT_POINTS %d: the losses of one and four threads are %.2e apart" % (gauss_points, rel))
        if len(four_errors) != len(one_errors) or any(
                abs(a - b) > 1.0e-5 * one_errors[0] for a, b in zip(one_errors, four_errors)):
            qvlib.fail("MAT_POINTS %d: Newton residuals %s on one thread, %s on four"
                       % (gauss_points, one_errors, four_errors))
        if gauss_points:
            continue
        again_dir, again, _ = run("again_%d" % gauss_points, 4, gauss_points)
        if again != four or not filecmp.cmp(os.path.join(four_dir, "solutions"), os.path.join(again_dir, "solutions"),
                                            shallow=False):
            qvlib.fail("MAT_POINTS %d: two four-thread runs differ" % gauss_points)
    print("AC nonlinear on threads: passed")


if __name__ == "__main__":
    qvlib.main(body)
