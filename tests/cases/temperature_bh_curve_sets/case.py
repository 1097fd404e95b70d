"""Temperature-dependent B-H curve sets (MagneticType 5): an iron slab in a
uniform field parallel to its faces, strong enough to saturate it, solved
nonlinearly. The slab's curve set holds curve C0 at 100 and C1 at 200 and
the Bm table (0, 2.0) (100, 1.8) (150, 1.75) (200, 1.6).

At a curve temperature the set is that curve: a run at 200 must give the
flux density of the run with the single-valued curve C1. Between them the
working curve is (1 - w) C0 + w C1 with w = (Bm(T) - Bm(100)) / (Bm(200) -
Bm(100)), so at 150 w = 0.25 (not the 0.5 of the temperature): the run must
give the flux density of the single-valued curve 0.75 C0 + 0.25 C1. Both to
1e-9 of the largest flux density, from the stored solutions. The sets are
given once as one common table (TYPE 0) and once as a table per curve
(TYPE 1, on the same H points), with element and with material
temperatures, and once with node temperatures from NASTRAN bulk data."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

D, AIR, CELLS, B0 = 0.01, 0.005, 4, 0.01
HS = [0.0] + [10.0 ** (1.0 + 5.0 * k / 24.0) for k in range(25)]


def curve(js, mu_i):
    return [qvlib.MU0 * h + js * 2.0 / math.pi * math.atan(math.pi * (mu_i - 1.0) * qvlib.MU0 * h / (2.0 * js)) for h in HS]


C0, C1 = curve(2.0, 3000.0), curve(1.6, 2000.0)
BM = "* NO_BM_DATA *  HM    *\n4 1000\n*   TEMPERATURE     *\n0 100 150 200\n*  BM     *\n2.0 1.8 1.75 1.6\n"


def single_curve(bs):
    return ("1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n" % len(HS) +
            "".join("%.17g %.17g\n" % (h, b) for h, b in zip(HS, bs)))


def curve_set(kind):
    text = "0 1 0 0 0\n* BH_CURVE_ID * NO_DATA * NO_CURVES * TYPE * \n1 %d 2 %d\n* TEMPERATURE *\n100 200\n" % (len(HS), kind)
    if kind == 0:
        text += "".join("%.17g %.17g %.17g\n" % r for r in zip(HS, C0, C1))
    else:
        for i, bs in enumerate((C0, C1)):
            text += "* BH_CURVE_ID * NO_DATA * \n%d %d\n" % (10 + i, len(HS)) + "".join("%.17g %.17g\n" % p for p in zip(HS, bs))
    return text + BM


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = D / CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    n = qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    _, tets = qvlib.read_bdf(mesh)

    def control(curves, temperature):
        t = qvlib.control_input(materials=[(1, 0, 1, 1000.0), (2, 1, 0, 1.0)],
                                source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0).replace(" 0\n", " 1\n")], potential=1),
                                nonlinear=1, newton_conv=1.0e-10, newton_iterations=60, iccg_conv=1.0e-11, magnetic=0,
                                energy=0, curves=curves, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
        if temperature is None:
            return t
        t = t.replace("* STEADY_CURRENT *\n1 0 0 0 0 1 0 0\n", "* STEADY_CURRENT *\n1 0 0 0 0 1 1 0\n")
        t = t.replace("1 0 1 0 1000 0 0 0 0 0\n", "1 0 1 0 1000 0 2 0 0 0\n")
        return t + "* NO_SIGMA_DEPENDENT_CURVES *\n0\n"

    def run(name, text, temperatures=None, file_name="temperature.dat"):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        if temperatures is not None:
            with open(os.path.join(rundir, file_name), "w") as f:
                f.write(temperatures)
        doc = qvlib.run(exe, rundir, text, mesh)
        return {r[0]: r[5] for r in qvlib.solution_B(rundir)}

    header = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n"
    iron = [t[0] for t in tets if t[1] == 1]

    def material_data(T):
        return header + "1 1 1 0 0 0\n1\n0.0 %r\n" % T

    def element_data(T):
        return header + "1 0 %d 0 0 0\n" % len(iron) + " ".join(map(str, iron)) + "\n0.0 " + " ".join([repr(T)] * len(iron)) + "\n"

    def bulk_data(T):
        """Node temperatures as NASTRAN bulk data: the iron's element cards
        (small fields) and a TEMP record for each of their nodes."""
        text, seen = "", set()
        for t in tets:
            if t[1] == 1:
                text += "CTETRA  " + "".join("%8d" % v for v in t) + "\n"
                seen.update(t[2:])
        return text + "".join("TEMP    %8d%8d%8.1f\n" % (1, n, T) for n in sorted(seen))

    failures = []
    references = {200: run("C1", control(single_curve(C1), None)),
                  150: run("blend", control(single_curve([0.75 * a + 0.25 * b for a, b in zip(C0, C1)]), None))}
    for kind in (0, 1):
        for T, data in ((200, material_data), (150, element_data)):
            got = run("type%d_%d" % (kind, T), control(curve_set(kind), T), data(T))
            ref = references[T]
            scale = max(math.sqrt(sum(c * c for c in b)) for b in ref.values())
            worst = max(abs(x - y) for e in ref for x, y in zip(ref[e], got[e]))
            inside = [math.sqrt(sum(c * c for c in ref[e])) for e in iron]
            print("TYPE %d at %g: largest difference %.3e T of %.3e T (iron %.4f T)" % (kind, T, worst, scale, min(inside)))
            if len(got) != len(ref) or worst > 1e-9 * scale:
                failures.append("TYPE %d at %g: %.3e T off" % (kind, T, worst))
    # Node temperatures from NASTRAN bulk data, at the curve temperature.
    got = run("bulk_200", control(curve_set(0), 200), bulk_data(200.0), "temperature.bdf")
    ref = references[200]
    worst = max(abs(x - y) for e in ref for x, y in zip(ref[e], got[e]))
    print("node temperatures at 200: largest difference %.3e T" % worst)
    if worst > 1e-9 * max(math.sqrt(sum(c * c for c in b)) for b in ref.values()):
        failures.append("node temperatures at 200: %.3e T off" % worst)
    if failures:
        qvlib.fail("; ".join(failures))
    print("curve sets: passed")


qvlib.main(body)
