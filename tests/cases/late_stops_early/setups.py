"""Run directories of the variants built from the sliding-surface and
regular-mesh cases beside this one: python3 setups.py NAME DIR."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib


def sliding(rundir, on_face, transient):
    """The sector of ../sliding_conductor_sources: its rotor bar (DCCURR,
    series 4) one cell from the face, or in the cell at the face and driven
    by the case's NETWORK; transient runs take the time-periodic correction
    (which takes no grid part of a driven conductor on the face), the rotor
    iron conducting where the bar is off the face."""
    s = qvlib.sibling_case("sliding_conductor_sources", "sliding_conductor_sources_case")
    if on_face:
        s.mesh_dir(rundir, 0.0, True, s.bar_material(0.0, (0.4, 0.5)), s.surfaces(0.0, (0.4, 0.5)))
        text = s.sector.sliding_sector(s.text(circuit=s.NETWORK), s.T_CELLS, s.FACE_MAT, s.SECTOR, 0.0, s.STEP)
        text = s.base.steps_input(text, 2 if transient else 1, transient, ramp=False)
    else:
        s.mesh_dir(rundir, 0.0, True)
        text = s.sliding_input(2 if transient else 1, transient=transient)
    if transient and not on_face:
        line = "\n%d 0 0 0 100 0 0 0 0 0\n" % s.IRON
        assert line in text, "no iron line in the control input"
        text = text.replace(line, "\n%d 0 0 1.0e6 100 0 0 0 0 0\n" % s.IRON)
    if transient:
        # The time-periodic correction, every two steps.
        text = qvlib.with_card(text, "* NO_STEPS", "2 0.0 1.0 1 0 2 0 0 0 0")
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)


def regular(rundir, speeds, layers):
    """The split plate of ../steady_current_eddy_brake: two regular meshes
    (materials 2 and 5) in contact, at the speeds and layer counts given."""
    b = qvlib.sibling_case("steady_current_eddy_brake", "steady_current_eddy_brake_case")
    W, ny, margin = 0.1, 10, 0.02
    os.makedirs(rundir, exist_ok=True)
    b.write_mesh(os.path.join(rundir, "pre_geom"), layers[0], W, ny, margin, split=True)
    text = b.control_input(speeds[0], layers[0], W, 2, margin, meshes=[(speeds[0], [2]), (speeds[1], [5])])
    old = "* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n%r %d 1\n* MAT_ID_NOS *\n5\n" % (speeds[1], layers[0])
    assert old in text, "no second regular mesh in the control input"
    text = text.replace(old, old.replace(" %d 1\n" % layers[0], " %d 1\n" % layers[1]))
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)


def coil_pocket(rundir, where):
    """The sector of ../sliding_surface_sources with the stator coil (reduced
    region 1) given IN_ROTOR 1 while its pocket stays in the stator mesh
    ("other_mesh"), or the rotor coil's pocket (region 2) grown out to the
    cell at the sliding face ("on_face": the rotor coil stops)."""
    s = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
    pick = s.material(0.0)
    if where == "on_face":
        rest = pick
        pick = lambda r, t, z: s.ROTOR_POCKET if 0.4 < r < 0.5 and 0.1 < z < 0.2 and s.in_cells(t, s.ROTOR_CELLS) \
            else rest(r, t, z)
    s.mesh_dir(rundir, pick, True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(s.sliding_text(1, stator_in_rotor=1 if where == "other_mesh" else 0))


def crossing(rundir):
    """The sector of ../sliding_surface_current with an eddy-current block
    whose conductor goes on across the sliding face (stator and rotor
    elements of it meet at face nodes)."""
    c = qvlib.sibling_case("sliding_surface_current", "sliding_surface_current_case")
    c.src.mesh_dir(rundir, 0.0, True, c.material(0.0, (0.6, 0.7), block_across=True), c.surfaces((0.6, 0.7)))
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(c.timed(c.sector.sliding_sector(c.text(0), c.T_CELLS, c.FACE_MAT, c.SECTOR, 0.0), 2))


name, rundir = sys.argv[1], sys.argv[2]
if name == "sliding_source_on_face":
    sliding(rundir, True, True)
elif name == "sliding_conductor_on_face":
    sliding(rundir, False, True)
elif name in ("coil_pocket_other_mesh", "coil_pocket_on_face"):
    coil_pocket(rundir, name[len("coil_pocket_"):])
elif name == "conductor_across_face":
    crossing(rundir)
elif name == "regular_two_speeds":
    regular(rundir, (1.0, 2.0), (40, 40))
elif name == "regular_two_layer_counts":
    regular(rundir, (1.0, 1.0), (40, 20))
else:
    sys.exit("unknown variant " + name)
