"""The force harmonics (POST_FFT -1) of a transient run with a play-model
iron ring (the ring of hysteresis_ac_instants: a straight conductor on its
axis carries I0 sin(w t + phi), 24 steps per period, two periods). The
harmonics transform the nodal forces of the stored steps of the second
period, which the law gives in the state the time loop left it in at each
step: the mean force of every node (order 0) and the amplitude of its order
2 (the force goes with B^2) are those of the per-step nodal forces that the
time-step replay of the same period writes, transformed here."""
import cmath
import math
import os
import shutil
import sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(here, "..", "hysteresis_ac_instants"))
import qvlib
import case as ring  # the ring, its law and its cards

STEPS, PERIOD, I0 = 24, 1.0, 300.0
swap = qvlib.swap


def control(harmonics):
    """The transient run (harmonics: its post-processing rerun as force
    harmonics at the phases 0 and 90 degrees)."""
    gce = ("*GCE    * CURRENT(A)*\nGCE %r\n* XS YS ZS XE YE ZE *\n0 0 -50 0 0 50\n"
           "* W1 * W2 *\n0.004 0 0 0 0.004 0\n" % I0)
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0), (3, 1, 0, 1.0)],
                               source=qvlib.coil_source([gce], potential=1), nonlinear=1, newton_conv=1.0e-6,
                               newton_iterations=60, magnetic=0, energy=0, iccg_conv=1.0e-10,
                               bn0_planes=[(0, 0, 1, 0), (0, 0, 1, ring.T)])
    text = swap(text, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 0 1 0 5 0 0 0\n* COORD_ID * MU_z * DB_CAL * PLAY_ID *\n"
                "0 1000 0.01 1 0 0 0\n")
    text = swap(text, "* STEADY_CURRENT *\n1 0 0 0 0 1 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 1 0 0\n")
    text = swap(text, "1 0.0 1.0 1 0 0 0 0 0 0\n", "%d 0.0 %r 1 0 0 0 0 0 0\n" % (2 * STEPS + 2, PERIOD / STEPS))
    text = swap(text, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "0 0 0 1 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r %r\n" % (PERIOD, 180.0 / STEPS))
    text = ring.with_switch(text, 4, 1)
    if harmonics:
        text = swap(text, "MAKE_SYSTEM_MATRICES *\n1 1\n* SOLVE_EQUATION * POST_PROCESSING *\n1 1\n",
                    "MAKE_SYSTEM_MATRICES *\n0 0\n* SOLVE_EQUATION * POST_PROCESSING *\n0 1\n")
        text = swap(text, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n%d %d %d 3 0 0 0\n" % (STEPS + 1, 2 * STEPS + 1, STEPS))
        return swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n",
                    "POST_FFT *\n2 1 1 0 0 1 0 0 0 -1\n* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n"
                    "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n" % (1.0 / PERIOD))
    text = swap(text, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n%d %d 1 3 0 0 0\n" % (STEPS + 1, 2 * STEPS))
    return swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 1 0 0 1 0 0 0 0\n")


def nodal(path):
    """[{node: (fx, fy, fz)}] per step (or phase) of a native force file."""
    return [{n: v[:3] for n, v in nodes.items()} for _, nodes in qvlib.native_steps(path)]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    rundir = os.path.join(work, "steps")
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "ring.bdf")
    qvlib.gmsh_mesh(os.path.join(here, "..", "hysteresis_ac_instants", "ring.geo"), mesh, T=ring.T, r1=ring.R1,
                    r2=ring.R2, R=ring.R)
    with open(os.path.join(rundir, "shape"), "w") as f:
        f.write(ring.shape_file())
    qvlib.run(exe, rundir, control(False), mesh)
    steps = nodal(os.path.join(rundir, "force"))
    if len(steps) != STEPS:
        qvlib.fail("%s: %d steps of nodal forces, %d expected" % (rundir, len(steps), STEPS))
    fft = os.path.join(work, "harmonics")
    shutil.copytree(rundir, fft)
    qvlib.run(exe, fft, control(True))
    mean, second = nodal(os.path.join(fft, "force0")), nodal(os.path.join(fft, "force2"))
    if len(mean) < 1 or len(second) != 2:
        qvlib.fail("%s: %d phases of order 0, %d of order 2" % (fft, len(mean), len(second)))
    worst, top, nodes = 0.0, 0.0, 0
    for node in steps[0]:
        for c in range(3):
            series = [s[node][c] for s in steps]
            want0 = sum(series) / STEPS
            want2 = abs(2.0 / STEPS * sum(v * cmath.exp(-2j * math.pi * 2 * j / STEPS) for j, v in enumerate(series)))
            got0 = mean[0].get(node, (0.0, 0.0, 0.0))[c]
            got2 = math.hypot(second[0].get(node, (0.0,) * 3)[c], second[1].get(node, (0.0,) * 3)[c])
            worst = max(worst, abs(got0 - want0), abs(got2 - want2))
            top = max(top, abs(want0), want2)
        nodes += 1
    print("force harmonics: %d nodes, largest mean or order-2 amplitude %.4e N, worst difference %.3e N" %
          (nodes, top, worst))
    if not top > 0 or worst > 1e-4 * top:
        qvlib.fail("the force harmonics differ from the transform of the per-step forces")
    print("hysteresis force harmonics: passed")


if __name__ == "__main__":
    qvlib.main(body)
