"""The direct-current form (POTENTIAL 4) in an AC run: the conductors carry
the eddy current of the coil field alone, E = -j w A_s - grad V, with V their
scalar potential. The meshes of ../direct_current_ring_loss, at 50 Hz in a
uniform coil field of peak B0 along the axis (time function OPTION 2, phase
10 degrees):
- a closed flat ring (radii r1 < r2, thickness t), where no potential can
  cancel the circulating field: the one-cycle average loss is
  pi sigma w^2 B0^2 t (r2^4 - r1^4) / 16, and at phase p (time p / (360 f))
  the loss is sigma (dB/dt)^2 pi t (r2^4 - r1^4) / 8;
- a flat square plate of side a (no hole), where the potential takes the
  circulation partly back: its average loss is sigma t a^4 (0.140577 / 4)
  (w B0)^2 / 2 (the torsion constant of the square), against a^4 / 24 for
  the field without the potential, so a potential of the wrong size or phase
  shows at once.
The form has no vector potential for a nonlinear law to act on: NON_LINEAR 1
with it stops when the input is read, before any solve."""
import math
import os
import subprocess
import sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(here, "..", "direct_current_ring_loss"))
import qvlib
import case as dc

PHASE_DEG = 10.0


def ac_dc_input(average=1, phases=(0.0, 90.0, 90.0)):
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([qvlib.unif(0.0, 0.0, dc.B0)], potential=1),
                                 mesh_file=2, magnetic=0, energy=0, iccg_conv=1.0e-7)
    static = qvlib.swap(static, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % dc.SIGMA)
    t = qvlib.ac_input(static, dc.FREQ, average=average, phases=phases)
    t = qvlib.swap(t, "1.0 %r 0\n" % (1.0 / dc.FREQ), "1.0 %r %r\n" % (1.0 / dc.FREQ, PHASE_DEG))
    return qvlib.swap(t, "* FIXED_COORDINATE *\n0 0 0 0\n", "* FIXED_COORDINATE *\n4 0 0 0\n")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    w = 2 * math.pi * dc.FREQ
    a = 0.04
    ring = math.pi * dc.SIGMA * w * w * dc.B0 ** 2 * dc.T * (dc.R2 ** 4 - dc.R1 ** 4) / 16
    plate = dc.SIGMA * dc.T * a ** 4 * 0.140577 / 4 * (w * dc.B0) ** 2 / 2
    failures = []
    for name, make, exact in (("ring", dc.ring_mesh, ring), ("plate", lambda p: dc.plate_mesh(p, a, 16), plate)):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        make(os.path.join(rundir, "pre_geom"))
        qvlib.run(exe, rundir, ac_dc_input())
        heat = qvlib.ac_joule_loss(rundir)["TOTAL"][0]
        err = abs(heat - exact) / exact
        print("%s: one-cycle average %.6e W, analytic %.6e W, error %.3f %%" % (name, heat, exact, 100 * err))
        if err > 0.01:
            failures.append("%s: average loss %.6e W against %.6e W" % (name, heat, exact))
    # The ring's loss at the output phases.
    rundir = os.path.join(work, "ring_phases")
    os.makedirs(rundir, exist_ok=True)
    dc.ring_mesh(os.path.join(rundir, "pre_geom"))
    phases = (0.0, 180.0, 45.0)
    qvlib.run(exe, rundir, ac_dc_input(average=0, phases=phases))
    heat = qvlib.ac_joule_loss(rundir)["TOTAL"]
    if len(heat) != 5:
        qvlib.fail("%s: five phases (0 to 180 degrees) expected, HEAT JOULE TOTAL %s" % (rundir, heat))
    for k, q in enumerate(heat):
        p = math.radians(phases[0] + k * phases[2] + PHASE_DEG)
        rate = dc.B0 * w * math.sin(p)
        exact = dc.SIGMA * rate * rate * math.pi * dc.T * (dc.R2 ** 4 - dc.R1 ** 4) / 8
        err = abs(q - exact) / exact
        print("ring at phase %g deg: loss %.6e W, analytic %.6e W, error %.3f %%" % (math.degrees(p), q, exact, 100 * err))
        if err > 0.01:
            failures.append("ring at phase %g deg: loss %.6e W against %.6e W" % (math.degrees(p), q, exact))
    # NON_LINEAR 1 with the direct-current form: refused at input.
    rundir = os.path.join(work, "nonlinear_refused")
    os.makedirs(rundir, exist_ok=True)
    dc.ring_mesh(os.path.join(rundir, "pre_geom"))
    text = qvlib.swap(ac_dc_input(phases=(0.0, 360.0, 45.0)), "* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n",
                      "* STEADY_CURRENT *\n0 0 1 0 0 1 0 0\n")
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL)
    message = "The direct-current source form (POTENTIAL 4) with NON_LINEAR"
    if r.returncode != 1 or message not in r.stderr or os.path.exists(os.path.join(rundir, "solutions")):
        failures.append("NON_LINEAR 1 with POTENTIAL 4: status %d, stderr %s" % (r.returncode, r.stderr[-400:]))
    else:
        print("NON_LINEAR 1 with POTENTIAL 4: refused at input")
    if failures:
        qvlib.fail("; ".join(failures))
    print("AC direct-current form: passed")


if __name__ == "__main__":
    qvlib.main(body)
