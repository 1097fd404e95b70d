"""Gap elements in the dielectric formulation (AC 3, its forms AC -3 to -6
with gauge or charge variables, TRANSIENT 3): the two-layer column P
and return column Q of ../dielectric_layers_column, with a band of the
total-potential air beside P, so that a gap surface on the plane y = D1 (the
face between P's layers) can run across P into air on both sides.

(a) Without a gap the column follows the series law of its layers.
(b) A gap surface of zero thickness in the air between the columns, where
    no scalar potential lives, changes nothing: loss, electric energy and
    the E field of every element are those of the run without it.
(c) A gap surface across the whole section of P cuts its scalar potential:
    no current or displacement current crosses it, the loop P-Q is open and
    the loss and energy of the layers fall to nothing beside those of the
    closed loop (what is left is the eddy and displacement current within
    each layer, of the order of the square of the layer's width over that of
    the loop). (Q's loss is mostly that of its own eddy current.)"""
import os
import sys
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

# The column case's model and laws, without its run (its file runs its body
# only as a script).
col = types.ModuleType("dielectric_layers_column_case")
col.__file__ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dielectric_layers_column", "case.py")
with open(col.__file__) as f:
    exec(compile(f.read().replace("\nqvlib.main(body)", "\n"), col.__file__, "exec"), col.__dict__)
A, T, AIR, D1, L, H = col.A, col.T, col.AIR, col.D1, col.L, col.H
LAYERS = ((1.0e-4, 2.0), (1.0e-3, 10.0))
# (six values in AC runs, five in transient ones)
GAP = {True: "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n6 2 0 1 0 0\n",
       False: "* SMAT_ID*TYPE*  SIGMA  *  MU   *IMP_TYPE or THICK *\n6 2 0 1 0\n"}


def mesh(path, gap_from=None, gap_to=None):
    """The column's grid with the air beside P split: total-potential air
    (material 4) up to x = A + T + AIR / 2, reduced beyond. A gap surface
    (surface material 6) on y = D1 from x = gap_from to gap_to."""
    xs = qvlib.grid_lines([((-A - T - AIR, -A - T), 2), ((-A - T, -A), 2), ((-A, A), 20), ((A, A + T), 4),
                           ((A + T, A + T + AIR), 2)])
    ys = qvlib.grid_lines([((0.0, D1), 4), ((D1, L), 2)])
    zs = [0.0, H]

    def material(c):
        x = c[0]
        if x < -A - T or x > A + T + AIR / 2:
            return 3
        if x < -A:
            return 5
        if x < A or x > A + T:
            return 4
        return 1 if c[1] < D1 else 2
    faces = []
    if gap_from is not None:
        nx, ny = len(xs), len(ys)
        node = lambda i, j, k: 1 + i + nx * (j + ny * k)
        j = min(range(ny), key=lambda j: abs(ys[j] - D1))
        for i in range(nx - 1):
            if gap_from - 1e-12 <= xs[i] and xs[i + 1] <= gap_to + 1e-12:
                faces.append((204, 6, [node(i, j, 0), node(i + 1, j, 0), node(i + 1, j, 1), node(i, j, 1)]))
    qvlib.write_hex_grid(path, "layered column and return column, air band beside it", xs, ys, zs, material, faces)


def with_gap(text, ac=True):
    """The control input with the gap material (surface material 6, zero
    thickness)."""
    count = "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n5 0 0\n"
    last = "5 0 0 %r 1 0 0 0 0 0\n" % col.SIGMA_Q
    for old, new in ((count, count.replace(" 0 0\n", " 0 1\n")), (last, last + GAP[ac])):
        if old not in text:
            qvlib.fail("control input: no card %r to replace" % old)
        text = text.replace(old, new, 1)
    return text


def control(gap, field, ac):
    """AC ac: the one-cycle averages of loss and energy, or (field) the E
    file at phases 0 and 90 degrees."""
    # (AC -3, -4 and -6 solve their asymmetric systems under the tree gauge)
    tree = 0 if ac in (-3, -4, -6) else -1
    if field:
        text = qvlib.ac_input(col.control_static(LAYERS, tree), col.F, average=0, phases=(0.0, 90.0, 90.0))
        if tree == 0:
            text = qvlib.card(text, "* TREE_GAUGE *", "0 0 0 0 0 1")
        text = qvlib.card(text, "* STEADY_CURRENT *", "0 0 %d 0 0 0 0 0" % ac)
        text = qvlib.card(text, "* MESH * CURRENT *", "0 0 0 0 0 0 0 0 0 0 2 0")
    else:
        text = col.control(LAYERS, ac, tree_gauge=tree, asymmetric=tree == 0)
    return with_gap(text) if gap else text


def run(exe, work, name, ac, gap_from=None, gap_to=None):
    dirs = [os.path.join(work, name + suffix) for suffix in ("", "_field")]
    for field, rundir in enumerate(dirs):
        os.makedirs(rundir, exist_ok=True)
        mesh(os.path.join(rundir, "pre_geom"), gap_from, gap_to)
        doc = qvlib.run(exe, rundir, control(gap_from is not None, field, ac))
        if not field:
            losses = [col.per_material(doc, "HEAT", "JOULE", m, rundir) for m in (1, 2, 5)]
            energies = [col.per_material(doc, "ELECTRIC_ENERGY", "ENERGY", m, rundir) for m in (1, 2)]
    return losses, energies, col.electric_phasors(dirs[1])


def body():
    exe, work = sys.argv[1], sys.argv[2]
    # AC 3 and the forms AC -3 to -6 (nodal gauge or charge variables beside
    # the scalar potential, cut by the gap surface as well).
    want = col.series(LAYERS)
    for ac in (3, -3, -4, -5, -6):
        plain = run(exe, work, "plain_ac%d" % ac, ac)
        for k in (0, 1):
            print("AC %d layer %d: loss %.6e W (series law %.6e W), electric energy %.6e J (series law %.6e J)"
                  % (ac, k + 1, plain[0][k], want[k][0], plain[1][k], want[k][1]))
            # (to TOL of the larger layer's, as in the column case)
            if (abs(plain[0][k] - want[k][0]) > col.TOL * max(w[0] for w in want) or
                    abs(plain[1][k] - want[k][1]) > col.TOL * max(w[1] for w in want)):
                qvlib.fail("the column without a gap does not follow the series law")
        air = run(exe, work, "gap_in_air_ac%d" % ac, ac, -A / 2, 0.0)
        peak = max(abs(v) for e in plain[2].values() for v in e)
        field_gap = max(abs(a - b) for n in plain[2] for a, b in zip(plain[2][n], air[2].get(n, [0j] * 3)))
        rel = max(abs(a / b - 1) for a, b in zip(air[0] + air[1], plain[0] + plain[1]))
        print("AC %d, gap of zero thickness in the air: loss and energy differ by %.3e of their values, E by "
              "%.3e V/m (peak %.3e V/m)" % (ac, rel, field_gap, peak))
        if set(air[2]) != set(plain[2]) or rel > 1e-9 or field_gap > 1e-9 * peak:
            qvlib.fail("a gap surface in air without scalar potential changes the field")
        cut = run(exe, work, "gap_across_column_ac%d" % ac, ac, A / 2, A + T + AIR / 2)
        shares = [c / p for c, p in zip(cut[0][:2] + cut[1], plain[0][:2] + plain[1])]
        print("AC %d, gap across the column: loss and electric energy of layers 1 and 2: %s of the closed loop's "
              "(the loss of Q, mostly its own eddy current: %.4f)"
              % (ac, ", ".join("%.3e" % s for s in shares), cut[0][2] / plain[0][2]))
        if max(shares) > 5e-3:
            qvlib.fail("a gap surface across the column does not open the loop")
    # TRANSIENT 3: the EMF of the loop steps up at t = 0 and the layers charge
    # through each other over some tau; the same three runs over 10 steps of
    # tau / 5.
    (s1, e1), (s2, e2) = LAYERS
    tau = (e1 * col.D2 + e2 * D1) * col.EPS0 / (s1 * col.D2 + s2 * D1)
    histories = {}
    for name, span in (("plain", (None, None)), ("gap_in_air", (-A / 2, 0.0)),
                       ("gap_across_column", (A / 2, A + T + AIR / 2))):
        rundir = os.path.join(work, "transient_" + name)
        os.makedirs(rundir, exist_ok=True)
        mesh(os.path.join(rundir, "pre_geom"), *span)
        text = col.transient(LAYERS, 10, tau / 5, 1.0, 1.0)
        doc = qvlib.run(exe, rundir, with_gap(text, ac=False) if span[0] is not None else text)
        histories[name] = [doc["HEAT"]["JOULE"][m] + doc["ELECTRIC_ENERGY"]["ENERGY"][m] for m in ("1", "2")]
    flat = lambda h: [v[0] if isinstance(v, list) else v for row in h for v in row]
    plain, air, cut = (flat(histories[n]) for n in ("plain", "gap_in_air", "gap_across_column"))
    rel = max(abs(a - b) for a, b in zip(plain, air)) / max(abs(v) for v in plain)
    share = max(abs(c) for c in cut[:len(cut) // 2]) / max(abs(v) for v in plain[:len(plain) // 2])
    print("TRANSIENT 3: heat and energy histories of the layers with the gap in air differ by %.3e of their peak; "
          "across the column the layer 1 history peaks at %.3e of the closed loop's" % (rel, share))
    if len(plain) != len(air) or rel > 1e-9:
        qvlib.fail("a gap surface in air changes the transient of the column")
    if share > 5e-3:
        qvlib.fail("a gap surface across the column does not open the loop in the transient run")
    print("dielectric gap: passed")


if __name__ == "__main__":
    qvlib.main(body)
