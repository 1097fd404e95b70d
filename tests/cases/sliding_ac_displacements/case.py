"""Displacements at the phases of a sliding-surface AC run.

The sector of ../sliding_surface_ac (stator magnet driven sinusoidally,
rotor conductor at slip s) with a rotor whose motion turns it by
c0 + c1 t degrees. The AC solve places the rotor where its motion puts it
at time 0 and keeps it there (the slip stands for its turning), so every
phase is a phase of the rotor turned by c0: the displacement file gives,
at each phase, every rotor node p the displacement R(c0) p - p (the turn
about the z axis), and no stator node. The element-centre file of the same
phases places the rotor's elements where R(c0) puts them: their positions
are those of the conforming sector turned by c0, whose field the sibling
case compares."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector

ac = qvlib.sibling_case("sliding_surface_ac", "sliding_surface_ac_case")
TURN, SPEED = 3 * sector.STEP, 2000.0  # degrees, degrees per second


def steps(path):
    """[{node: (dx, dy, dz)}] of every step of a native displacement file."""
    out = []
    for line in open(path):
        s = line.split()
        if not s:
            continue
        if line.startswith("STEP"):
            out.append({})
            continue
        if out and len(s) == 4 and s[0].isdigit():
            out[-1][int(s[0])] = tuple(float(v) for v in s[1:])
    return out


def body():
    exe, work = sys.argv[1], sys.argv[2]
    text = qvlib.with_card(ac.base_text(ac.SIGMA, 0), "* STATIC", "0 0 1 0 2 0 0 0")
    text = sector.sliding_sector(text, sector.T_CELLS, sector.FACE_MAT, sector.SECTOR, TURN, SPEED, slip=0.05)
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 0 3 0 0 1 0 0 0 0 0 0")  # MAGNETIC 3, DISP 1
    rundir = ac.run_dir(work, "turning", 0.0, True)
    qvlib.run(exe, rundir, text)
    # The program numbers the rotor mesh's nodes after the stator's (from
    # the next multiple of 1000).
    stator = qvlib.native_grid(os.path.join(rundir, "pre_geom"))
    offset = 1000 * (max(stator) // 1000 + 1)
    rotor = {n + offset: p for n, p in qvlib.native_grid(os.path.join(rundir, "rotor_mesh")).items()}
    phases = steps(os.path.join(rundir, "disp"))
    if len(phases) != 2:
        qvlib.fail("%d displacement steps, expected 2" % len(phases))
    c, s = math.cos(math.radians(TURN)), math.sin(math.radians(TURN))
    for k, rows in enumerate(phases):
        if sorted(rows) != sorted(rotor):
            qvlib.fail("phase %d: displacement rows of nodes %s, expected the rotor's %s" % (k, sorted(rows), sorted(rotor)))
        for n, (x, y, z) in rotor.items():
            expected = (c * x - s * y - x, s * x + c * y - y, 0.0)
            if max(abs(a - b) for a, b in zip(rows[n], expected)) > 1e-7:
                qvlib.fail("phase %d: node %d displaced by %s, expected %s" % (k, n, rows[n], expected))
    # The rotor's element rows of the element-centre file stand where the
    # turn puts them: the positions of the conforming sector turned by TURN.
    confdir = ac.run_dir(work, "conforming", TURN, False)
    qvlib.run(exe, confdir, ac.conforming_text(ac.SIGMA))
    a, b = ac.phase_rows(rundir), ac.phase_rows(confdir)
    if len(a) != 2 or sorted(a) != sorted(b):
        qvlib.fail("other phases: %s against %s" % (sorted(a), sorted(b)))
    for phase in a:
        if sorted(a[phase]) != sorted(b[phase]):
            qvlib.fail("%s: the element positions of the sliding run differ from those of the turned sector" % phase)
    print("sliding AC displacements: passed")


qvlib.main(body)
