"""A conducting ring r1 < r < r2 about the z axis, a slab 0 < z < T between
two Ht = 0 planes, in air from a hole at r0 out to R, in a uniform axial
field B0 cos(wt). Modelled as a 90-degree sector (-45 to 45 degrees) with a
periodic condition and the tree gauge, it must carry the loss of the whole
ring: the tree is a tree of the model the periodic condition reduces (a
tree path from a node to its periodic partner would fix the line integral
of A around the ring, the loop whose EMF drives the current). Checked with
the electric scalar potential in the conductor (POTENTIAL 2, and 3 with the
air outside the ring a reduced-potential region and the air of the hole in
the total potential), AC and transient, against the whole ring meshed
ungauged and with the tree gauge. With all the air reduced under POTENTIAL
3 the scalar potential, fixed on both Ht = 0 planes, would take the field's
circulation round the ring's cross-section to be the source's alone and
force the ring's net current to zero (a seventh of the loss): sector and
whole ring stop in pre-processing, naming the ring's material. When the
ring's own field is negligible (sigma small) the loss is that of the
applied EMF,
E = w B0 r / 2: P = sigma w^2 B0^2 pi T (r2^4 - r1^4) / 16 averaged over a
cycle; with the hole in the total potential its far boundary r = r0 holds
A to zero, no flux passes r < r0 and E = w B0 (r^2 - r0^2) / (2 r). The mesh is a structured grid in (r, theta, z), each cell split into
six tetrahedra the same way, so that the two periodic faces match."""
import math
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

R0, R1, R2, R = 0.02, 0.05, 0.1, 0.13
T = 0.01
F = 50.0
RADII = qvlib.grid_lines([((R0, R1), 2), ((R1, R2), 4), ((R2, R), 2)])
LAYERS = qvlib.grid_lines([((0.0, T), 2)])
CELLS_PER_QUARTER = 16
STEPS = 20  # transient steps per period


def ring_mesh(path, quarters):
    """The grid of `quarters` quarter turns from -45 degrees; four close the
    ring (the last angle is the first)."""
    n_theta = quarters * CELLS_PER_QUARTER
    closed = quarters == 4
    angles = range(n_theta if closed else n_theta + 1)
    index, nodes = {}, {}
    for k, z in enumerate(LAYERS):
        for j in angles:
            a = -math.pi / 4 + j * math.pi / 2 / CELLS_PER_QUARTER
            for i, r in enumerate(RADII):
                index[i, j, k] = len(nodes) + 1
                nodes[index[i, j, k]] = [r * math.cos(a), r * math.sin(a), z]

    def node(i, j, k):
        return index[i, j % n_theta if closed else j, k]

    def volume(n):
        a, b, c, d = (nodes[v] for v in n)
        u, v, w = ([p[m] - a[m] for m in range(3)] for p in (b, c, d))
        return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                u[2] * (v[0] * w[1] - v[1] * w[0]))

    tets = []
    for k in range(len(LAYERS) - 1):
        for j in range(n_theta):
            for i in range(len(RADII) - 1):
                centre = 0.5 * (RADII[i] + RADII[i + 1])
                material = 1 if R1 <= centre <= R2 else 3 if centre < R1 else 2
                # Six tetrahedra around the diagonal from (i, j, k) to (i+1, j+1, k+1).
                for a, b in ((0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)):
                    step = [0, 0, 0]
                    corners = [tuple(step)]
                    for axis in (a, b):
                        step[axis] = 1
                        corners.append(tuple(step))
                    corners.append((1, 1, 1))
                    n = [node(i + c[0], j + c[1], k + c[2]) for c in corners]
                    if volume(n) < 0:
                        n[1], n[2] = n[2], n[1]
                    tets.append((len(tets) + 1, material, n[0], n[1], n[2], n[3]))
    qvlib.write_bdf(path, nodes, tets)


def control(sigma, potential, tree_gauge, sector, hole_region=1):
    """hole_region: the potential region of the air of the hole (material 3)."""
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0), (3, hole_region, 0, 1.0)],
                               source=qvlib.coil_source([qvlib.unif(0.0, 0.0, 1.0)], potential=1),
                               magnetic=0, energy=0, ht0_planes=[(0, 0, 1, 0), (0, 0, 1, T)],
                               tree_gauge=tree_gauge)
    text = qvlib.with_card(text, "* POTENTIAL *", "%d 0 0 0" % potential)
    text = qvlib.swap(text, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % sigma)
    if sector:
        text = qvlib.with_card(text, "* CYCLIC * SYMMETRICITY", "2 0 0 0 0 0 0 0\n*   ANGLE(deg) *\n90")
    return text


def ring_loss(exe, work, name, analysis, sigma, potential, tree_gauge, sector, hole_region=None):
    """The cycle-average Joule loss of the whole ring (W). The air of the
    hole is reduced unless hole_region says otherwise; under POTENTIAL 3 it
    is in the total potential."""
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    mesh = os.path.join(rundir, "ring.bdf")
    ring_mesh(mesh, 1 if sector else 4)
    if hole_region is None:
        hole_region = 0 if potential == 3 else 1
    static = control(sigma, potential, tree_gauge, sector, hole_region)
    if analysis == "ac":
        qvlib.run(exe, rundir, qvlib.ac_input(static, F), mesh)
        loss = qvlib.ac_joule_loss(rundir)["TOTAL"][0]
    else:
        doc = qvlib.run(exe, rundir, qvlib.sine_transient_input(static, F, STEPS), mesh)
        loss = doc["HEAT"]["JOULE"]["TOTAL"][-1]
    return (4 if sector else 1) * loss


# name, analysis, sigma, potential, and the whole-ring runs it is held to
# (tree gauge of each); the sector always takes the tree gauge.
ROWS = (
    ("ac", "ac", 1.0e6, 2, (-1, 0)),
    ("ac_reduced_air", "ac", 1.0e6, 3, (-1,)),
    ("transient", "transient", 1.0e6, 2, (-1,)),
    ("ac_thin", "ac", 1.0e4, 2, ()),
    ("ac_thin_reduced_air", "ac", 1.0e4, 3, ()),
)


def body():
    exe, work = sys.argv[1], sys.argv[2]
    w = 2 * math.pi * F
    losses = {}
    for name, analysis, sigma, potential, whole in ROWS:
        sector = ring_loss(exe, work, name + "_sector", analysis, sigma, potential, 0, True)
        losses[name] = sector
        print("%s: sector with the tree gauge, loss of the whole ring %.7e W" % (name, sector))
        for tree in whole:
            ring = ring_loss(exe, work, "%s_ring_%s" % (name, "tree" if tree == 0 else "plain"), analysis, sigma,
                             potential, tree, False)
            diff = abs(sector - ring) / ring
            print("%s: whole ring (TREE_GAUGE %d) %.7e W, sector against it %.2e" % (name, tree, ring, diff))
            if diff > 1e-6:
                qvlib.fail("%s: the periodic sector with the tree gauge differs from the whole ring by %.2e"
                           % (name, diff))
    for sector in (True, False):
        rundir = os.path.join(work, "all_air_reduced_%s" % ("sector" if sector else "ring"))
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(rundir, "pre_geom.bdf")
        ring_mesh(mesh, 1 if sector else 4)
        with open(os.path.join(rundir, "input"), "w") as f:
            f.write(qvlib.ac_input(control(1.0e6, 3, 0 if sector else -1, sector), F))
        r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           stdin=subprocess.DEVNULL, timeout=600)
        if r.returncode != 1 or "**** Material 1 (element" not in r.stderr or "reduced-potential region 1 links" not in r.stderr:
            qvlib.fail("%s: status %d, stderr %s" % (os.path.basename(rundir), r.returncode, r.stderr[-600:]))
        print("%s: refused with status 1" % os.path.basename(rundir))
    sigma_thin = ROWS[-1][2]
    law = sigma_thin * w * w * math.pi * T * (R2 ** 4 - R1 ** 4) / 16
    err = abs(losses["ac_thin"] - law) / law
    print("ac_thin: the applied EMF's loss %.7e W, error %.3f %%" % (law, 100 * err))
    if err > 0.015:
        qvlib.fail("thin ring: the loss is %.3f %% off sigma w^2 B0^2 pi T (r2^4 - r1^4) / 16" % (100 * err))
    # The total-potential hole holds A to zero on the far boundary r = r0:
    # no flux passes r < r0, and the EMF at r is w B0 (r^2 - r0^2) / (2 r).
    g = lambda r: r ** 4 / 4 - R0 ** 2 * r ** 2 + R0 ** 4 * math.log(r)
    law = sigma_thin * w * w * math.pi * T * (g(R2) - g(R1)) / 4
    err = abs(losses["ac_thin_reduced_air"] - law) / law
    print("ac_thin_reduced_air: the applied EMF's loss without flux in r < r0 %.7e W, error %.3f %%" % (law, 100 * err))
    if err > 0.015:
        qvlib.fail("thin ring in reduced air: the loss is %.3f %% off the applied EMF's" % (100 * err))
    # The transient's period average tends to the AC loss; 20 steps a period
    # leave a few per cent.
    err = abs(losses["transient"] - losses["ac"]) / losses["ac"]
    print("transient period average against AC: %.2f %%" % (100 * err))
    if err > 0.05:
        qvlib.fail("the transient period average is %.2f %% off the AC loss" % (100 * err))
    print("tree gauge periodic ring: passed")


qvlib.main(body)
