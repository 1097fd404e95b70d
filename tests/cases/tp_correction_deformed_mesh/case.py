"""The simplified time-periodic correction (TP_EEC_OPTION 1) in a
deformed-mesh run, on the screened-field model of ../tp_correction_shield
(two thin sheets screening the air between them from a uniform field
B0 sin(wt) along z, tau = 8 periods).

The air between the sheets is four layers of cells: the middle two are a
rigid air block carried across the gap by x = d (1 - cos(2 w t)) / 2 (its
path repeats every half period of the field, the period of the
anti-periodic correction), the outer two deforming air that stretches and
shrinks between the block and the sheets. The screened field is uniform
across the air, which the elements represent exactly wherever their nodes
stand: the field is the one of the mesh at rest (up to the discretisation
of the stretched cells). Checks, on the mean Bz of the air's elements:
- the periodic state of the deformed mesh (the last period of a long plain
  run) is that of the mesh at rest within 1 % of the amplitude;
- the plain deformed run keeps the screened field's offset in its second
  period (its mean over the period above half the amplitude);
- the corrected deformed run (N_CORRECT = -steps per half period) meets the
  periodic state in its second period, every step within 1 % of the
  amplitude, also with N_BACK 2 (the steps computed again place the nodes
  where their times put them);
- the full correction (TP_EEC_OPTION 0) is refused when the control input
  is read."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib
import screened_slab
from screened_slab import DEFORMING, RIGID, deformed
from screened_slab import CELLS_GAP, LONG_PERIODS, STEPS



def air_field(rundir, air):
    """Mean Bz of the air elements between the sheets at every step of the
    magnetic result file."""
    steps = qvlib.native_steps(os.path.join(rundir, "magnetic"), 3)
    return [sum(rows[e][2] for e in air) / len(air) for rows, _ in steps]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    if CELLS_GAP != 4:
        qvlib.fail("the gap is not four cells")
    xs, h = screened_slab.layers()
    mesh, static, f, inside_field = screened_slab.model(work, iccg_conv=1.0e-10)
    # The same mesh with the gap's middle cells of their own material.
    qvlib.layered_bdf(mesh, xs, [2, 1, DEFORMING, RIGID, RIGID, DEFORMING, 1, 2], h)
    nodes, tets = qvlib.read_bdf(mesh)
    air = [t[0] for t in tets if t[1] in (RIGID, DEFORMING)]
    static = qvlib.swap(static, "3 0 0 0 1 0 0 0 0 0\n", "3 0 0 0 1 0 0 0 0 0\n4 0 0 0 1 0 0 0 0 0\n")
    static = qvlib.swap(static, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 ",
                        "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 ")
    def run(name, periods, n_correct=0, n_back=0, moving=True):
        """The run's mean air field at every step of its last period."""
        text = screened_slab.transient_input(static, f, periods, n_correct, n_back, 1 if n_correct else 0)
        text = qvlib.swap(text, "CONT *\n1 %d %d 1 0 0 0\n" % (periods * STEPS, STEPS),
                          "CONT *\n%d %d 1 1 0 0 0\n" % ((periods - 1) * STEPS + 1, periods * STEPS))
        text = qvlib.card(text, "MESH * CURRENT * MAGNETIC", "0 0 1 0 0 0 0 0 0 0 0 0")
        rundir = os.path.join(work, name.replace(" ", "_"))
        os.makedirs(rundir, exist_ok=True)
        if moving:
            text, moved = deformed(text, f, nodes, xs)
            qvlib.write_bdf(os.path.join(rundir, "deform_mesh.bdf"), moved, [])
        qvlib.run(exe, rundir, text, mesh)
        field = air_field(rundir, air)
        if len(field) != STEPS:
            qvlib.fail("%s: %d steps of B, %d expected" % (name, len(field), STEPS))
        return field

    failures = []
    settled = run("long deformed", LONG_PERIODS)
    amplitude = (max(settled) - min(settled)) / 2
    at_rest = run("long at rest", LONG_PERIODS, moving=False)
    worst = max(abs(u - v) for u, v in zip(settled, at_rest)) / amplitude
    print("periodic states deformed and at rest: %.4f of the amplitude apart" % worst)
    if worst > 0.01:
        failures.append("the periodic states deformed and at rest: %.4f of the amplitude apart" % worst)
    half = -(STEPS // 2)
    mean = abs(sum(run("plain deformed", 2)) / STEPS) / amplitude
    print("plain deformed run: second period's mean air field %.3f of the amplitude" % mean)
    if mean < 0.5:
        failures.append("the plain deformed run has lost its offset already (%.3f)" % mean)
    for n_back in (0, 2):
        name = "corrected deformed N_BACK %d" % n_back
        worst = max(abs(u - v) for u, v in zip(run(name, 2, half, n_back), settled)) / amplitude
        print("%s: second period %.4f of the amplitude off the periodic state" % (name, worst))
        if worst > 0.01:
            failures.append("%s: second period %.4f of the amplitude off" % (name, worst))
    # The full correction's system is made of one step's matrices, which the
    # deforming elements change from step to step: refused at input.
    text, _ = deformed(screened_slab.transient_input(static, f, 2, half, 0, 0), f, nodes, xs)
    qvlib.expect_refused_at_input(exe, os.path.join(work, "full"), text,
                                  "The time-periodic correction (N_CORRECT) with deformed meshes other than the "
                                  "simplified correction (TP_EEC_OPTION 1) without moving coils")
    if failures:
        qvlib.fail("; ".join(failures))
    print("deformed-mesh correction: passed")


qvlib.main(body)
