"""The quarter iron ring of ../regularization_bn0_ring round a line current,
its iron a Jiles-Atherton law (the soft steel of ../hysteresis_play_toroid),
magnetized by I in the first step and left with every source exactly zero
in the second (the time function 2 - t at t = 1, 2; a third step at -I).
By Ampere's law H = 0 in the ring at the zero step, and B is the remanence
of each point's loop from the H = I / (2 pi r) it saw.

The step with nothing to load starts its iteration from the magnetized
solution, and the law's memory takes in that solution. Checked, each
against the others element by element: a static run; the same with the
second step's current a billionth of I instead of zero (the remanence is
continuous in the source); a transient run whose ring conducts a little
(sigma 1 S/m, backward Euler): its right-hand side is then only the tiny
eddy term of the collapsing field, the start-vector check would replace the
magnetized start by zero, and a law that took in that zero start lost the
remanence (B of 0 T in the ring). Every step must converge (status 0), the
remanence must be a sizable part of the peak, and the third step at -I must
mirror the first."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

ring = qvlib.sibling_case("regularization_bn0_ring", "ring")
JA = "0 1000 0.01\n* MS * K * C * A * ALPHA *\n1.6e6 400 0.2 1100 1.6e-3\n1.6e6 400 0.2 1100 1.6e-3\n"
I = 1500.0


def control(second, transient):
    line = ("*LINE    * CURRENT(A) *\nLINE %r\n"
            "*            X0(m)    *  Y0(m)  *  Z0(m)   *   DX   *   DY   *   DZ    *\n0 0 0 0 0 1\n" % I)
    text = qvlib.control_input(materials=[(1, 1, 0, 1.0), (2, 0, 0, 1.0)],
                               source=qvlib.coil_source([line], potential=1), tree_gauge=0, nonlinear=1,
                               newton_conv=1.0e-6, newton_iterations=60, iccg_conv=1.0e-10, energy=0, mesh_file=2,
                               bn0_planes=[(0, 0, 1, 0), (0, 0, 1, ring.T)],
                               ht0_planes=[(1, 0, 0, 0), (0, 1, 0, 0)])
    sigma = 1.0 if transient else 0.0
    text = qvlib.swap(text, "2 0 0 0 1 0 0 0 0 0\n",
                      "2 0 0 %r 1 0 4 0 0 0\n* COORD_ID * MYUZ * DB_CAL *\n%s" % (sigma, JA))
    text = qvlib.swap(text, "1 0.0 1.0 1 0 0 0 0 0 0\n", "3 0.0 1.0 1 0 0 0 0 0 0\n")
    text = qvlib.swap(text, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 3 1 0 0 0 0\n")
    # f(t) = C0 + C1 t: 1 at t = 1, `second` at t = 2, second - 1 at t = 3.
    text = qvlib.card(text, "C0", "%r -1 0 0 0 0 0" % (2.0 + second))
    if transient:
        text = qvlib.swap(text, "* STEADY_CURRENT *\n1 0 0 0 0 1 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 1 0 0\n")
        text = qvlib.card(text, "THETA", "1e-10 1.0 100 1000 0 1 0 0 0")
    return text


def ring_steps(exe, work, mesh, name, second, transient):
    """[{element: (r, B_theta)}] of the three steps (the replay of a
    transient run writes the steps before its last: two)."""
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    with open(mesh) as f, open(os.path.join(rundir, "pre_geom"), "w") as g:
        g.write(f.read())
    doc = qvlib.run(exe, rundir, control(second, transient))
    newton = doc.get("NEWTON", {}).get("CONVERGE")
    if not newton or len(newton) < 3 or not all(c is True for c in newton):
        qvlib.fail("%s: the nonlinear iteration of every step must converge: %s" % (name, newton))
    steps = [{} for _ in range(2 if transient else 3)]
    for (time, rows) in sorted(qvlib.magnetic_step_rows(rundir).items()):
        k = int(round(time)) - 1
        if k >= len(steps):
            continue
        for e, (x, y, z, bx, by, bz) in rows.items():
            if e in RING:
                r = math.hypot(x, y)
                steps[k][e] = (r, (-y * bx + x * by) / r)
    if any(len(s) != len(RING) for s in steps):
        qvlib.fail("%s: the magnetic file lacks steps or ring elements" % name)
    mean = [sum(b for r, b in s.values()) / len(s) for s in steps]
    print("%s: mean B_theta in the ring %s T (magnetized, zero step, -I)" % (name, ", ".join("%.4f" % m for m in mean)))
    return steps


RING = set()


def body():
    exe, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    mesh = os.path.join(work, "ring.txt")
    ring.quarter_mesh(mesh)
    # The ring's elements: material 2 of the mesh file.
    for line in open(mesh):
        s = line.split()
        if len(s) >= 3 and s[1] in ("306", "308") and s[2] == "2":
            RING.add(int(s[0]))
    static = ring_steps(exe, work, mesh, "static", 0.0, False)
    tiny = ring_steps(exe, work, mesh, "tiny_source", 1.0e-9, False)
    transient = ring_steps(exe, work, mesh, "conducting_transient", 0.0, True)
    for e, (r, b) in static[1].items():
        peak = static[0][e][1]
        if not (b > 0.3 * peak and b < peak):
            qvlib.fail("element %d at r = %.4f m: B %.4f T at the zero step, %.4f T magnetized" % (e, r, b, peak))
        if abs(static[2][e][1] + peak) > 1e-3 * peak:
            qvlib.fail("element %d: the step at -I gives %.5f T, the step at I %.5f T" % (e, static[2][e][1], peak))
    for name, other, tol in (("tiny_source", tiny, 1e-4), ("conducting_transient", transient, 2e-3)):
        worst = max(abs(other[1][e][1] - static[1][e][1]) / static[1][e][1] for e in RING)
        print("%s against the static run at the zero step: largest difference %.2e" % (name, worst))
        if worst > tol:
            qvlib.fail("%s: the remanence differs from the static run's by %.2e" % (name, worst))
    print("hysteresis zero source step: passed")


qvlib.main(body)
