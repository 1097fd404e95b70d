"""A deformed mesh beside a nonconforming surface (QUAD_TRI 2).

The plunger of ../motion_deformed_plunger (lifted by d between step 1 and
step 2 through its box of deforming air) with its fixed air cut on the
plane x = X_FACE (the mesh cut evenly along x and y here): the part beyond
gets nodes of its own there, joined by a nonconforming face (an open grid
of 8 steps along z over the cube's height, a line of 16 along y) in fixed
material, which the deformation leaves in place. The air
beyond x = 0.5 is of the total-potential region in every run here (no
reduced-potential region may touch such a face).
- Step 1 (position 0) gives the static glued run on the same mesh, and
  step 2 the static glued run on a mesh whose nodes stand where the node
  file puts them (force on the plunger and magnetic energy, solver
  tolerance): the deforming elements follow their nodes beside the face.
- The glued runs come within 3 % of the conforming ones (the grid is
  uniform, the cuts along y and z are not).
- A face across the deforming box above the plunger, whose nodes move
  with the box: the run stops before the first step naming a node."""
import os
import shutil
import subprocess
import sys
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "motion_deformed_plunger"))
import case as plunger

X_FACE, TWIN, LINE, GRID = 0.75, 100000, 16, 8
SLAB, SLAB_MAT = 0.5, 4


def glued(geometry, x_face, cut=True, axis=0, slab=None):
    """The native mesh text cut on the plane where coordinate `axis` is
    x_face: the elements beyond it take twin nodes (number + TWIN) at the
    plane (with cut). The fixed air beyond that coordinate's value slab
    (default SLAB) is material SLAB_MAT, a total-potential region: a
    nonconforming face touches no reduced-potential region."""
    slab = SLAB if slab is None else slab
    head, conc = geometry.split("CONC")
    lines = head.splitlines()
    at = {}
    for l in lines[1:]:
        if l.strip() != "-1":
            at[int(l[:12])] = [float(v) for v in l.split()[1:]]
    on_face = {n for n, p in at.items() if abs(p[axis] - x_face) < 1e-9}
    grid = [l for l in lines if l.strip() != "-1"]
    if cut:
        grid += ["%12d %15.8e %15.8e %15.8e" % ((n + TWIN,) + tuple(at[n])) for n in sorted(on_face)]
    body = conc.splitlines()
    out = ["CONC" + body[0]]
    k = 1
    while k < len(body):
        if body[k].strip() == "-1":
            out.append(body[k])
            k += 1
            continue
        first, second = body[k], body[k + 1]
        nodes = [int(first[36 + 12 * i:48 + 12 * i]) for i in range(5)] + [int(second[12 * i:12 * i + 12]) for i in range(3)]
        centre = sum(at[n][axis] for n in nodes) / 8
        if cut and centre > x_face:
            nodes = [n + TWIN if n in on_face else n for n in nodes]
        if centre > slab and int(first[24:36]) == plunger.AIR:
            first = first[:24] + "%12d" % SLAB_MAT + first[36:]
        out.append(first[:36] + "".join("%12d" % v for v in nodes[:5]))
        out.append("".join("%12d" % v for v in nodes[5:]))
        k += 2
    return "\n".join(grid + ["      -1"]) + "\n" + "\n".join(out) + "\n"


def with_slab(text):
    """Material SLAB_MAT: air of the total-potential region."""
    old = "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n3 0 0\n"
    last = "3 0 0 0 1 0 0 0 0 0\n"
    if old not in text or last not in text:
        plunger.fail("no material cards to edit")
    text = text.replace(old, "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n4 0 0\n", 1)
    return text.replace(last, last + "%d 0 0 0 1 0 0 0 0 0\n" % SLAB_MAT, 1)


def with_face(text, x_face, line=None, extent="0 0 2"):
    """QUAD_TRI 2 and the face: the base line (default along y on x =
    x_face) and the grid's extent (DX DY DZ)."""
    line = line or "%r -1 -1 %r 1 -1" % (x_face, x_face)
    text = text.replace("PARALLEL_OPTION\n1 1 0 0 0 0 1 0", "PARALLEL_OPTION\n1 1 0 2 0 0 1 0", 1)
    cyclic = "SLIDE_OPTION *\n0 0 0 0 0 0 0 0\n"
    if cyclic not in text or "1 1 0 2 0 0 1 0" not in text:
        plunger.fail("no CYCLIC or NODE_ORDER card to edit")
    section = ("* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n"
               "1 -1 %d -1 0 1 1 0\n*   DX(m) *   DY(m) *   DZ(m) *\n%s\n"
               "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  * MESH_NO * NO_LINES * "
               "NO_DIVISION *\n%s 0 1 %d\n" % (GRID, extent, line, LINE))
    return text.replace(cyclic, cyclic + section, 1)


def main():
    exe, work = sys.argv[1], sys.argv[2]
    # Even cuts along x and y (every 0.125 m): the parts' nodes on the face
    # lie on the lines through the base line's points, each face within one
    # segment.
    plunger.XY = [-1.0 + 0.125 * i for i in range(17)]
    geometry = plunger.mesh(plunger.Z, (0.0, 0.5), True)
    runs = {}
    for name, motion, text in (("deformed", True, geometry), ("at_rest", False, plunger.mesh(plunger.Z, (0.0, 0.5), False))):
        for kind in ("glued", "conforming"):
            rundir = os.path.join(work, "%s_%s" % (name, kind))
            os.makedirs(rundir, exist_ok=True)
            control = plunger.control_input(motion, 2 if motion else 1, plunger.deform_card(plunger.CONTROL) if motion else "")
            open(os.path.join(rundir, "pre_geom"), "w").write(glued(text, X_FACE, kind == "glued"))
            control = with_slab(control)
            open(os.path.join(rundir, "input"), "w").write(with_face(control, X_FACE) if kind == "glued" else control)
            plunger.run(exe, rundir)
            runs[name, kind] = plunger.results(rundir)
    # The glued mesh at rest with the nodes where the deformed run's node file puts them.
    nodes = {}
    for l in open(os.path.join(work, "deformed_glued", "deform_mesh")).read().splitlines()[1:-2]:
        f = l.split()
        nodes[int(f[0])] = [float(v) for v in f[1:]]
    same = os.path.join(work, "same_nodes_glued")
    os.makedirs(same, exist_ok=True)
    shutil.copy(os.path.join(work, "at_rest_glued", "input"), same)
    open(os.path.join(same, "pre_geom"), "w").write(
        plunger.moved_nodes_mesh(open(os.path.join(work, "at_rest_glued", "pre_geom")).read(), nodes))
    plunger.run(exe, same)
    runs["same", "glued"] = plunger.results(same)
    (F, E), (Fr, Er), (Fs, Es) = runs["deformed", "glued"], runs["at_rest", "glued"], runs["same", "glued"]
    (Fc, Ec) = runs["deformed", "conforming"]
    rel = lambda a, b: abs(a - b) / abs(b)
    print("glued: Fz %r, energy %r; at rest %r %r; on the moved nodes %r %r" % (F, E, Fr, Er, Fs, Es))
    print("conforming: Fz %r, energy %r" % (Fc, Ec))
    failures = []
    if len(F) != 2 or rel(F[0], Fr[0]) > 1e-6 or rel(E[0], Er[0]) > 1e-6:
        failures.append("step 1 differs from the glued run at rest")
    if len(F) != 2 or rel(F[1], Fs[0]) > 1e-6 or rel(E[1], Es[0]) > 1e-6:
        failures.append("step 2 differs from the glued run on the moved nodes")
    worst = max(rel(a, b) for a, b in zip(F + E, Fc + Ec))
    print("glued against conforming: within %.2f %%" % (100 * worst))
    if worst > 0.03:
        failures.append("glued %.2f %% off the conforming mesh" % (100 * worst))
    # A face across the deforming box above the plunger (z = 0.625, the
    # air above z = 0.5 of the total-potential region) moves with it.
    moving = os.path.join(work, "moving_face")
    os.makedirs(moving, exist_ok=True)
    open(os.path.join(moving, "pre_geom"), "w").write(glued(geometry, 0.625, axis=2, slab=0.5))
    open(os.path.join(moving, "input"), "w").write(
        with_face(with_slab(plunger.control_input(True, 2, plunger.deform_card(plunger.CONTROL))), 0.625,
                  "-1 -1 0.625 1 -1 0.625", "0 2 0"))
    status = subprocess.call([exe, "-d", moving + "/"], stdout=open(os.path.join(moving, ".stdout"), "w"),
                             stderr=open(os.path.join(moving, ".stderr"), "w"), stdin=subprocess.DEVNULL)
    err = open(os.path.join(moving, ".stderr")).read()
    print("face on the deforming box: status %d: %s" % (status, err.strip().splitlines()[0] if err.strip() else ""))
    if status != 1 or "QUAD_TRI 2 in a deformed-mesh run: node" not in err:
        failures.append("the moving face did not stop")
    if failures:
        plunger.fail("; ".join(failures))
    print("deformed mesh beside a nonconforming face: passed")


if __name__ == "__main__":
    main()
