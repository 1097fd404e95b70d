"""Thin-conductor sheets moved by a deformed mesh. A LOOP coil (radius
0.25 m, plane z = 0.45 m, current switched on at t = 0) above a square sheet
in the plane z = 0 (sigma 1e6 S/m, thickness H = 2 mm) inside a box of
deforming air (|x|, |y| <= 0.6, |z| <= 0.3) in fixed air; the motion moves
along x.

Held at +D from the start (transient):
- a rigid sheet (|x|, |y| <= 0.2, its surface material listed as rigid)
  beside a deforming one (0.2 <= |x| <= 0.4, listed as deforming, stretched
  and squeezed by the motion) gives, step by step, the Joule heat and
  magnetic energy of a run without motion on a mesh whose nodes stand where
  the node file puts them (solver tolerance): the sheets' terms are taken at
  the moved nodes. The generated node file moves the rigid sheet by D and
  the deforming sheet's nodes by their control-volume weight.
- held at 0 it gives the run without motion.

Moving at low speed V (mu0 sigma H V = 0.013; a rigid block |x|, |y| <= 0.2,
|z| <= H/2 carried along), long after the switch-on transient:
- the sheet in the block (the block air) and the block meshed as a
  conducting plate of thickness H (two element layers) carry the same Joule
  heat within 3 % (the motional EMF in the moving frame is the same in the
  thin and the thick model);
- the sheet's heat is the low-speed law within 3 %: J = sigma (V x B -
  grad phi) with div J = 0 and no current across the sheet's edges, B the
  coil's field, solved here by finite volumes (the sheet's 8 x 8 elements
  and the 0.05 m layers above it give 0.2 %, 0.1 m layers 4 %).

Refused: a rigid sheet in fixed material (nothing moves its nodes), and a
node file that moves a sheet's node shared with fixed material."""
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE = os.path.join(HERE, "..", "motion_deformed_plunger", "input.template")
D, H, SIGMA = 0.1, 0.002, 1.0e6
STEPS, DT = 10, 1.0e-4
# The moving runs: low speed (mu0 sigma H V = 0.013), long after the
# switch-on transient (time constant about 0.06 ms).
MOVING_STEPS, V = 20, 5.0
FINE = [round(-0.6 + 0.05 * k, 10) for k in range(25)]
XY = [-1.0] + FINE + [1.0]
Z = ([-1.0, -0.6] + [round(-0.3 + 0.05 * k, 10) for k in range(6)] + [-H / 2, 0.0, H / 2] +
     [round(0.05 * (k + 1), 10) for k in range(6)] + [0.6, 1.0])
I, RC, ZC = 1000.0, 0.25, 0.45
AIR, DEFORMING, BLOCK, CONTROL = 2, 3, 4, 9
RIGID_SHEET, DEFORMING_SHEET = 5, 6


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def replace(text, old, new):
    if old not in text:
        fail("no %r in the control input" % old)
    return text.replace(old, new, 1)


def number(i, j, k):
    return 1 + i + len(XY) * (j + len(XY) * k)


def mesh(block, sheets, control_volumes=True, nodes=None, outer_sheet=False):
    """Native mesh text. block: material of the block |x|, |y| <= 0.2,
    |z| <= H/2 (None: deforming air). sheets: (x0, x1, surface id) strips
    of the plane z = 0 within |y| <= 0.2. nodes: positions replacing the
    grid's. outer_sheet: also a rigid sheet in the fixed air at z = 0.6."""
    lines = ["GRID    (I12,3E16.8)"]
    for k, z in enumerate(Z):
        for j, y in enumerate(XY):
            for i, x in enumerate(XY):
                n = number(i, j, k)
                p = nodes.get(n, (x, y, z)) if nodes else (x, y, z)
                lines.append("%12d %15.8e %15.8e %15.8e" % ((n,) + tuple(p)))
    lines += ["      -1", "CONC    (8I12)"]
    e = 0
    for k in range(len(Z) - 1):
        for j in range(len(XY) - 1):
            for i in range(len(XY) - 1):
                x, y, z = (XY[i] + XY[i + 1]) / 2, (XY[j] + XY[j + 1]) / 2, (Z[k] + Z[k + 1]) / 2
                if block is not None and abs(x) < 0.2 and abs(y) < 0.2 and abs(z) < H / 2:
                    mat = block
                elif abs(x) < 0.6 and abs(y) < 0.6 and abs(z) < 0.3:
                    mat = DEFORMING
                else:
                    mat = AIR
                e += 1
                n = [number(i, j, k), number(i + 1, j, k), number(i + 1, j + 1, k), number(i, j + 1, k),
                     number(i, j, k + 1), number(i + 1, j, k + 1), number(i + 1, j + 1, k + 1), number(i, j + 1, k + 1)]
                lines.append("%12d%12d%12d" % (e, 308, mat) + "".join("%12d" % v for v in n[:5]))
                lines.append("".join("%12d" % v for v in n[5:]))
    planes = [(Z.index(0.0), x0, x1, sid) for x0, x1, sid in sheets]
    if outer_sheet:
        planes.append((Z.index(0.6), -0.2, 0.2, RIGID_SHEET))
    for k, x0, x1, sid in planes:
        for j in range(len(XY) - 1):
            for i in range(len(XY) - 1):
                x, y = (XY[i] + XY[i + 1]) / 2, (XY[j] + XY[j + 1]) / 2
                if x0 < x < x1 and abs(y) < 0.2:
                    e += 1
                    n = [number(i, j, k), number(i + 1, j, k), number(i + 1, j + 1, k), number(i, j + 1, k)]
                    lines.append("%12d%12d%12d" % (e, 204, sid) + "".join("%12d" % v for v in n))
    if control_volumes:
        # 3 x 3 x 2 coarse hexahedra over the deforming box, corners at the
        # rigid sheet's corners.
        cx = [XY.index(v) for v in (-0.6, -0.2, 0.2, 0.6)]
        cz = [Z.index(v) for v in (-0.3, 0.0, 0.3)]
        for a in range(3):
            for b in range(3):
                for c in range(2):
                    i0, i1, j0, j1, k0, k1 = cx[a], cx[a + 1], cx[b], cx[b + 1], cz[c], cz[c + 1]
                    n = [number(i0, j0, k0), number(i1, j0, k0), number(i1, j1, k0), number(i0, j1, k0),
                         number(i0, j0, k1), number(i1, j0, k1), number(i1, j1, k1), number(i0, j1, k1)]
                    e += 1
                    lines.append("%12d%12d%12d" % (e, 308, CONTROL) + "".join("%12d" % v for v in n[:5]))
                    lines.append("".join("%12d" % v for v in n[5:]))
    lines.append("      -1")
    return "\n".join(lines) + "\n"


SMAT = "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n%d 3 %r 1 %r 0\n"


def control(motion=None, block_sigma=None, rigid=(DEFORMING,), deforming=(DEFORMING,), smats=(RIGID_SHEET,),
            coil_speed=None, control_id=CONTROL, steps=STEPS):
    """motion: (C0, C1) of the position C0 + C1 t along x (None: no deformed
    mesh). block_sigma: the block's conductivity (None: no block material).
    coil_speed: the coil moves along x at this speed (MOTION 1, no deformed
    mesh)."""
    text = open(TEMPLATE).read()
    moving = motion is not None or coil_speed is not None
    text = text.replace("@MOTION@", "3" if motion is not None else ("1" if coil_speed is not None else "0"))
    text = text.replace("@STEPS@", str(steps)).replace("@LAST@", "1 %d" % steps)
    text = text.replace("@NO_DATA@", "2 0" if moving else "1 0")
    if moving:
        card = ""
        if motion is not None:
            card = ("* DEFORM_MOTION_ID *\n1\n"
                    "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
                    "0.0 %r %d %d %d 0\n* RIGID_MAT_IDS *\n%s\n* DEFORM_MAT_IDS *\n%s\n"
                    % (D, len(rigid), len(deforming), control_id, " ".join(map(str, rigid)),
                       " ".join(map(str, deforming))))
        plunger_motion = open(os.path.join(HERE, "..", "motion_deformed_plunger", "motion.template")).read()
        plunger_motion = replace(plunger_motion, "-0.1 0.1 0 0 0 0 0", "%r %r 0 0 0 0 0" % (
            motion if motion is not None else (0.0, -coil_speed)))
        plunger_motion = replace(plunger_motion, "1 0 0 2 0 0\n", "1 2 0 0 0 0\n" + (
            "* GLOBAL_MOTION_ID *\n0\n" if coil_speed is not None else ""))
        text = text.replace("@MOTION_TIME@", plunger_motion + card)
    else:
        text = text.replace("@MOTION_TIME@", "")
    text = replace(text, "1 0 0 0 %s 0 0 0" % ("3" if motion is not None else ("1" if coil_speed else "0")),
                   "0 0 0 1 %s 0 0 0" % ("3" if motion is not None else ("1" if coil_speed else "0")))
    text = replace(text, "%d 0.0 1.0 1" % steps, "%d 0.0 %r 1" % (steps, DT))
    text = replace(text, "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 0",
                   "*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n0 1")
    text = replace(text, "* MAT_IDS *\n1\n", "* MAT_IDS *\n%d\n" % DEFORMING)
    mats = "2 1 0 0 1 0 0 0 0 0\n3 0 0 0 1 0 0 0 0 0\n"
    if block_sigma is not None:
        mats += "4 0 0 %r 1 0 0 0 0 0\n" % block_sigma
    mats += "".join(SMAT % (s, SIGMA, H) for s in smats)
    text = replace(text, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n",
                   "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n%d 0 %d\n" % (3 if block_sigma is not None else 2,
                                                                          len(smats)))
    text = replace(text, "1 0 0 0 1000 0 0 0 0 0\n2 1 0 0 1 0 0 0 0 0\n3 0 0 0 1 0 0 0 0 0\n", mats)
    text = replace(text, "COIL 1 1 1 0 0 1 0\nLOOP 1000 0.3 -0.5 0 0",
                   "COIL 1 1 1 %d 0 1 0\nLOOP %r %r %r 0 0" % (1 if coil_speed is not None else 0, I, RC, ZC))
    return text


def run(exe, work, name, text, geometry, files=(), expect_status=0):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    open(os.path.join(rundir, "input"), "w").write(text)
    open(os.path.join(rundir, "pre_geom"), "w").write(geometry)
    for file_name, content in files:
        open(os.path.join(rundir, file_name), "w").write(content)
    with open(os.path.join(rundir, ".stdout"), "w") as out, open(os.path.join(rundir, ".stderr"), "w") as err:
        status = subprocess.call([exe, "-d", rundir + "/"], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    message = open(os.path.join(rundir, ".stderr")).read()
    if (status == 0) != (expect_status == 0):
        fail("%s: status %d: %s" % (name, status, message[-2000:]))
    return rundir, message


def results(rundir, steps=STEPS):
    """Per printed step: (Joule heat, magnetic energy)."""
    doc = json.load(open(os.path.join(rundir, "output.json")))
    heat = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
    out = open(os.path.join(rundir, "output")).read().splitlines()
    energies = [float(l.split()[1]) for i, l in enumerate(out) if l.strip().startswith("Total ") and
                any("Total magnetic energy" in m for m in out[max(0, i - 8):i])]
    # The steps after the first are printed.
    if not heat or len(heat) != steps - 1 or len(energies) != steps - 1:
        fail("%s: %r heat and %r energies for %d steps" % (rundir, heat, energies, steps))
    return heat, energies


def node_file(rundir):
    nodes = {}
    for l in open(os.path.join(rundir, "deform_mesh")).read().splitlines()[1:]:
        f = l.split()
        if len(f) == 4:
            nodes[int(f[0])] = [float(v) for v in f[1:]]
    return nodes


def loop_Bz(x, y):
    """B_z of the coil (a filament) in the plane z = 0."""
    rho, dz = math.hypot(x, y), -ZC
    mu0 = 4e-7 * math.pi
    if rho < 1e-12:
        return mu0 * I * RC ** 2 / (2.0 * (RC ** 2 + dz ** 2) ** 1.5)
    q = (RC + rho) ** 2 + dz ** 2
    m = 4.0 * RC * rho / q
    # K(m) and E(m) by the arithmetic-geometric mean.
    a, b, c, s, p = 1.0, math.sqrt(1.0 - m), math.sqrt(m), 0.0, 1.0
    while abs(c) > 1e-16:
        s += p * c * c
        a, b, c, p = (a + b) / 2, math.sqrt(a * b), (a - b) / 2, p * 2
    K = math.pi / (2 * a)
    E = K * (1.0 - s / 2)
    d = (RC - rho) ** 2 + dz ** 2
    return mu0 * I / (2.0 * math.pi * math.sqrt(q)) * (K + (RC ** 2 - rho ** 2 - dz ** 2) / d * E)


def low_speed_loss(xs, n):
    """Joule loss of the sheet (|x|, |y| <= 0.2, thickness H) moving along x
    at speed V through the coil's field, its centre at x = xs, at low speed:
    J = sigma (V x B - grad phi) with div J = 0 in the sheet and no current
    across its edges, only B_z driving the sheet's (tangential) current.
    Finite volumes on n x n cells, phi at the centres, solved by SOR."""
    a = 0.2
    h = 2 * a / n
    # E0 = V x B = -V B_z y on the faces between cells (i, j) and (i, j + 1).
    ey = [[-V * loop_Bz(-a + (i + 0.5) * h + xs, -a + (j + 1) * h) for j in range(n - 1)] for i in range(n)]
    phi = [[0.0] * n for _ in range(n)]
    for _ in range(20000):
        change = 0.0
        for i in range(n):
            for j in range(n):
                s, c = 0.0, 0
                if i > 0:
                    s, c = s + phi[i - 1][j], c + 1
                if i < n - 1:
                    s, c = s + phi[i + 1][j], c + 1
                if j > 0:
                    s, c = s + phi[i][j - 1] + h * ey[i][j - 1], c + 1
                if j < n - 1:
                    s, c = s + phi[i][j + 1] - h * ey[i][j], c + 1
                new = phi[i][j] + 1.9 * (s / c - phi[i][j])
                change = max(change, abs(new - phi[i][j]))
                phi[i][j] = new
        if change < 1e-14:
            break
    total = 0.0
    for i in range(n):
        for j in range(n):
            if i < n - 1:
                total += ((phi[i + 1][j] - phi[i][j]) / h) ** 2 * h * h
            if j < n - 1:
                total += (ey[i][j] - (phi[i][j + 1] - phi[i][j]) / h) ** 2 * h * h
    return SIGMA * H * total


def rel(a, b):
    return abs(a - b) / max(abs(b), 1e-300)


def worst(a, b):
    return max(rel(x, y) for x, y in zip(a, b))


def main():
    exe, work = sys.argv[1], sys.argv[2]
    strips = [(-0.2, 0.2, RIGID_SHEET), (-0.4, -0.2, DEFORMING_SHEET), (0.2, 0.4, DEFORMING_SHEET)]
    both = (RIGID_SHEET, DEFORMING_SHEET)
    held_text = control((D, 0.0), rigid=(RIGID_SHEET,), deforming=(DEFORMING, DEFORMING_SHEET), smats=both)
    held, _ = run(exe, work, "held", held_text, mesh(None, strips))
    nodes = node_file(held)
    # The node file: the rigid sheet moves by D, the deforming sheet's node
    # at x = 0.3 by 3/4 D (the weight falls linearly to the box's side).
    for x, moved_by in ((0.0, D), (0.2, D), (-0.2, D), (0.3, 0.75 * D), (0.4, 0.5 * D), (-0.4, 0.5 * D)):
        n = number(XY.index(x), XY.index(0.1), Z.index(0.0))
        want = (x + moved_by, 0.1, 0.0)
        if n not in nodes or max(abs(a - b) for a, b in zip(nodes[n], want)) > 1e-6:
            fail("node %d at (%g, 0.1, 0): %r in the node file, expected %r" % (n, x, nodes.get(n), want))
    same, _ = run(exe, work, "same_nodes", control(smats=both), mesh(None, strips, False, nodes))
    at_zero, _ = run(exe, work, "at_zero", control((0.0, 0.0), rigid=(RIGID_SHEET,),
                                                   deforming=(DEFORMING, DEFORMING_SHEET), smats=both),
                     mesh(None, strips))
    at_rest, _ = run(exe, work, "at_rest", control(smats=both), mesh(None, strips, False))
    r = {name: results(d) for name, d in (("held", held), ("same", same), ("at_zero", at_zero), ("at_rest", at_rest))}
    for name in sorted(r):
        print(name, r[name])
    for what, a, b, tol in (("held at +D against the moved nodes", "held", "same", 1e-6),
                            ("held at 0 against the run without motion", "at_zero", "at_rest", 1e-6)):
        for f, label in ((0, "heat"), (1, "energy")):
            if worst(r[a][f], r[b][f]) > tol:
                fail("%s: %s %r against %r" % (what, label, r[a][f], r[b][f]))
    if worst(r["held"][0], r["at_rest"][0]) < 0.02:
        fail("moving the sheets by D hardly changes their heat: the test does not tell")

    # Moving at speed V with the block: thin sheet, thick plate, low-speed law.
    block = [(-0.2, 0.2, RIGID_SHEET)]
    moving = {}
    for name, text, geometry in (
            ("moving_sheet", control((0.0, V), block_sigma=0.0, rigid=(BLOCK,), steps=MOVING_STEPS), mesh(BLOCK, block)),
            ("moving_plate", control((0.0, V), block_sigma=SIGMA, rigid=(BLOCK,), smats=(), steps=MOVING_STEPS),
             mesh(BLOCK, [])),
            ("sheet_at_rest", control(block_sigma=0.0, steps=MOVING_STEPS), mesh(BLOCK, block, False))):
        rundir, _ = run(exe, work, name, text, geometry)
        moving[name] = results(rundir, MOVING_STEPS)[0]
        print(name, ["%.5e" % q for q in moving[name]])
    # The motional steps: the switch-on has died away (at rest the loss has
    # fallen below 1e-4 of the moving sheet's).
    last = slice(-5, None)
    if max(a / b for a, b in zip(moving["sheet_at_rest"][last], moving["moving_sheet"][last])) > 1e-4:
        fail("the switch-on has not died away by the last steps: %r" % moving["sheet_at_rest"])
    w = worst(moving["moving_sheet"][last], moving["moving_plate"][last])
    print("moving sheet against the meshed plate: %.3g %%" % (100 * w))
    if w > 0.03:
        fail("moving sheet against the meshed plate: heat differs by %.3g %%: %r against %r"
             % (100 * w, moving["moving_sheet"], moving["moving_plate"]))
    law = low_speed_loss(V * MOVING_STEPS * DT, 40)
    got = moving["moving_sheet"][-1]
    print("moving sheet at the last step: %.5e W, low-speed law %.5e W (%.3g %%)" % (got, law, 100 * rel(got, law)))
    if rel(got, law) > 0.03:
        fail("moving sheet: heat %.5e W at the last step, the low-speed law gives %.5e W" % (got, law))

    # Refusals.
    _, message = run(exe, work, "sheet_in_fixed_air", control((D, 0.0), rigid=(RIGID_SHEET,),
                                                              deforming=(DEFORMING, DEFORMING_SHEET), smats=both),
                     mesh(None, strips, outer_sheet=True), expect_status=1)
    if "which is a node of no rigid or deforming element of a motion" not in message:
        fail("a rigid sheet in fixed air: %s" % message)
    wide = [(-0.2, 0.2, RIGID_SHEET), (-0.6, -0.2, DEFORMING_SHEET), (0.2, 0.6, DEFORMING_SHEET)]
    edge = number(XY.index(0.6), XY.index(0.1), Z.index(0.0))
    user = dict(nodes)
    # The wide sheet's nodes on the box's sides stand still, but one.
    for x in (-0.6, 0.6):
        for y in FINE:
            if abs(y) <= 0.2 + 1e-9:
                user[number(XY.index(x), XY.index(y), Z.index(0.0))] = [x, y, 0.0]
    user[edge] = [0.65, 0.1, 0.0]
    user_file = "GRID    (I8,3E16.8)\n" + "".join("%8d %15.8e %15.8e %15.8e\n" % ((n,) + tuple(p))
                                               for n, p in sorted(user.items())) + "      -1\n"
    _, message = run(exe, work, "sheet_node_on_fixed_air", control((D, 0.0), rigid=(RIGID_SHEET,),
                                                                    deforming=(DEFORMING, DEFORMING_SHEET), smats=both,
                                                                    control_id=0),
                     mesh(None, wide, False), files=(("deform_mesh", user_file),), expect_status=1)
    if "Node %d of a rigid or deforming thin-conductor sheet is a node of element" % edge not in message:
        fail("a sheet node on fixed air moved by the node file: %s" % message)


if __name__ == "__main__":
    main()
