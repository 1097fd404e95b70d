"""Field harmonics (POST_FFT 1) of a nonlinear magnet.

The two bars of ../fft_source_harmonics: bar A a magnet magnetized along y,
bar B a DCCURR bar fed IB sin(wt) by a CIRCUIT current supply. The magnet
is nonlinear (TYPE 1, a demagnetization curve of remanence 1.2 T whose
straight part, of recoil permeability 1.05, reaches down to 0.144 T) with
the constant time function that such a magnet takes; over the run it stays
on that straight part, where its law is that of the linear magnet of
remanence 1.2 T and permeability 1.05 (the magnet's B-H line). The
harmonics of the nonlinear run must therefore be those of the linear run
(which ../fft_source_harmonics checks against the AC run): the magnetic
file of every order at every phase (order 0 the magnet's field with bar
B's mean, order 1 bar B's field alone), and the nodal forces on the magnet
and on bar B (1e-6 of the largest). The replay finds each point's recoil
line in the demagnetization memory that followed the steps (a point the
steps demagnetized: tests/sources, MagnetLaw). The magnetic energy of such
harmonics (printed at every order and phase) is that of the linear magnet
too: at a harmonic's flux density, which is no working point of the
curve, each point stands for the linear magnet of its recoil line. The
magnet's material carries an IRON_LOSS card: its loss of the harmonics is
the linear magnet's too (the nonlinear law keeps the card's coefficients)."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

fsh = qvlib.sibling_case("fft_source_harmonics", "fft_source_harmonics_case")
bars = fsh.bars
MU_RECOIL, BR = 1.05, 1.2
MATERIALS = [(1, 0, 0, 1.0), (2, 0, 0, MU_RECOIL), (3, 0, 0, 1.0)]
LINEAR = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 2 1 0\n"
          "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n2 0 0.0 %r 0.0\n" % BR)
NONLINEAR = ("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 1 2 1 4\n"
             "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU * INPUT_TYPE *\n2 1 1 %r 0\n"
             "* COORD_ID * MX(MR) * MY(MT) * MZ *\n0 0 1 0\n" % MU_RECOIL)
CONSTANT_ONE = ("* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
# The knee at H = -8e5 A/m on the line B = 1.2 + 1.05 mu0 H.
KNEE = BR - MU_RECOIL * qvlib.MU0 * 8.0e5
CURVE = ("0 0 0 1 0\n* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n1 4 0\n"
         "-1e6 -0.3\n-9e5 0\n-8e5 %r\n0 %r\n" % (KNEE, BR))


def model(magnet):
    source = magnet + bars.dccurr(8, 3, 11, 1.0) + fsh.CIRCUIT
    t = qvlib.control_input(materials=MATERIALS, mesh_file=2, magnetic=0, energy=0, tree_gauge=-1,
                            div_iterations=100000, iccg_conv=1.0e-13, source=source)
    t = fsh.transient_input(base=t)
    t = qvlib.with_card(t, "* FORCE_J_B * FORCE_NODAL", "0 1 1 1")
    t = qvlib.swap(t, "\n2 0 0 0 %g 0 0 0 0 0\n" % MU_RECOIL,
                   "\n2 0 0 0 %g 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n0 7500 1e-4 0.02\n" % MU_RECOIL)
    t = qvlib.swap(t, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    t = qvlib.swap(t, "* NO_CURVES", CONSTANT_ONE + "* NO_CURVES")
    if magnet is NONLINEAR:
        t = qvlib.with_card(t, "* STATIC * STEP", "0 0 0 1 0 1 0 0")
        if not t.endswith("0 0 0 0 0\n"):
            qvlib.fail("the control input does not end with the curve counts")
        t = t[:-len("0 0 0 0 0\n")] + CURVE
    return t


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []

    def run(name, text):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        bars.write_mesh(os.path.join(rundir, "pre_geom"), fsh.BARS)
        return rundir, qvlib.run(exe, rundir, text)

    lin_dir, lin_doc = run("linear", model(LINEAR))
    non_dir, non_doc = run("nonlinear", model(NONLINEAR))
    orders = sorted(int(f[len("magnetic"):]) for f in os.listdir(lin_dir)
                    if f.startswith("magnetic") and f[len("magnetic"):].isdigit())
    if len(orders) < 2:
        failures.append("the linear run wrote the orders %s" % orders)
    sets = [(o, fsh.step_rows(os.path.join(lin_dir, "magnetic%d" % o)),
             fsh.step_rows(os.path.join(non_dir, "magnetic%d" % o))) for o in orders]
    scale = max(abs(v) for _, a, _ in sets for s in a for r in s.values() for v in r)
    for o, a, b in sets:
        fsh.compare("B of order %d, nonlinear against linear magnet" % o, b, a, failures, scale)
    first = max(abs(v) for s in sets[1][1] for r in s.values() for v in r) if len(sets) > 1 else 0.0
    if not first > 1e-3 * scale:
        failures.append("order 1 carries no field (%g of %g)" % (first, scale))
    for mat in (2, 3):
        fa = [r[:3] for r in lin_doc.get("FORCE_NODAL", {}).get("FORCE", {}).get(str(mat), [])]
        fb = [r[:3] for r in non_doc.get("FORCE_NODAL", {}).get("FORCE", {}).get(str(mat), [])]
        top = max([abs(v) for r in fa for v in r] + [0.0])
        worst = max([abs(x - y) for r, q in zip(fa, fb) for x, y in zip(r, q)] + [0.0])
        print("nodal force on material %d, %d rows: largest %.6e N, nonlinear against linear %.3e N"
              % (mat, len(fa), top, worst))
        if len(fa) != len(fb) or len(fa) < 3 or top == 0.0 or worst > 1e-6 * top:
            failures.append("nodal forces on material %d: %s against %s" % (mat, fb, fa))
    # The printed energy of every order and phase (energy, co-energy, BH/2
    # of each material): the nonlinear magnet's that of the linear magnet of
    # its recoil line, the magnet's energy of an order above 0 (bar B's
    # field in it, no remanent part) not zero.
    ea, eb = (doc.get("MAGNETIC_ENERGY", {}).get("ENERGY", {}) for doc in (lin_doc, non_doc))
    rows = [(m, a, b) for m in ("1", "2", "3") for a, b in zip(ea.get(m, []), eb.get(m, []))]
    top = max([abs(v) for _, a, _ in rows for v in a] + [0.0])
    worst = max([abs(x - y) for _, a, b in rows for x, y in zip(a, b)] + [0.0])
    magnet_harmonic = max([abs(r[0]) for r in ea.get("2", [])[1:]] + [0.0])
    print("magnetic energy of %d material rows over the orders and phases: largest %.6e J, the magnet's largest of "
          "an order above 0 %.6e J, nonlinear against linear magnet %.3e J" % (len(rows), top, magnet_harmonic, worst))
    if (len(rows) < 3 * (2 * len(orders) - 1) or any(len(ea.get(m, [])) != len(eb.get(m, [])) for m in ("1", "2", "3"))
            or magnet_harmonic == 0.0 or worst > 1e-6 * top):
        failures.append("the magnetic energy of the harmonics: %s against %s" % (eb, ea))
    # The magnet's IRON_LOSS card stays with its material under either law:
    # the harmonics' loss of the nonlinear magnet is that of the linear one.
    la, lb = (doc.get("IRON_LOSS", {}).get("LOSS", {}).get("2", []) for doc in (lin_doc, non_doc))
    top = max([abs(v) for r in la for v in r] + [0.0])
    worst = max([abs(x - y) for r, q in zip(la, lb) for x, y in zip(r, q)] + [0.0])
    print("iron loss of the magnet, %d rows: largest %.6e W, nonlinear against linear magnet %.3e W"
          % (len(la), top, worst))
    if len(la) == 0 or len(la) != len(lb) or top == 0.0 or worst > 1e-6 * top:
        failures.append("the magnet's iron loss: %s against %s" % (lb, la))
    if failures:
        qvlib.fail("; ".join(failures))
    print("harmonics of a nonlinear magnet: passed")


if __name__ == "__main__":
    qvlib.main(body)
