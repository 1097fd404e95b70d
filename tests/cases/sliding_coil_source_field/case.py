"""The coils' own field (MAGNETIC 2) and the reaction field (MAGNETIC -1)
of a sliding-surface (MOTION 2) run: the rotor-and-stator sector of
sliding_surface_sources (a stator coil, IN_ROTOR 0, and a rotor coil,
IN_ROTOR 1, each a thick circular loop in its own reduced-potential pocket;
iron in both meshes), the rotor turned 0, 1 and 3 grid steps by static
steps.

- MAGNETIC 2: in every element of both meshes (at its centre) and at every
  node, the file must give the field of the two loops where they stand at
  the step (the rotor's loop turned with the rotor, the rotor's elements
  and nodes where the rotor stands), against the field of a loop of
  rectangular section integrated from circular filaments. The stator loop
  seen from the turned rotor must differ from the same loop seen from the
  rotor at rest well beyond the compared digits.
- MAGNETIC -1 (the field without the coils' own, total minus source in
  every element of region 0): every element that stays within the sector
  must give the conforming sector's (no sliding face, the rotor materials
  and the rotor loop turned as far, one mesh).
- AC at slip 0.5, the rotor standing 3 grid steps on, the coils' current
  I0 cos(w t + 30 degrees): at the phases 0 and 90 degrees MAGNETIC 2 gives
  the loops' field where they stand times cos(phase + 30 degrees), in the
  elements of both meshes.
- The total field (MAGNETIC 3) equals the conforming sector's, with CALC_IND
  1 on (no COIL series of a CIRCUIT or NETWORK: the run computes no
  inductances and says so, as without sliding surfaces).
- The harmonics (POST_FFT) of the coils' or the reaction field stop when
  the control input is read: the field of a coil of the other mesh changes
  with the rotor's position there, not with the coil's current alone."""
import math
import os
import re
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sliding_surface"))
import qvlib
import sector

S = qvlib.sibling_case("sliding_surface_sources", "sliding_surface_sources_case")
STEP, SECTOR = S.STEP, S.SECTOR
KS = (0, 1, 3)
MAGNETIC_CARD = "COIL_FORCE"


def with_magnetic(text, mode, nodes=False):
    """The MAGNETIC switch mode (ELEM_OUT 1, NODE_OUT with nodes)."""
    text = qvlib.card(text, MAGNETIC_CARD, "0 0 %d 0 0 0 0 0 0 0 0 0" % mode)
    return qvlib.card(text, "POST_FFT", "2 1 %d 0 0 1 0 0 0 0" % (1 if nodes else 0))


def loops(turn_deg):
    """(centre x, y, z) of the stator loop and of the rotor loop turned by
    turn_deg; both of radius 0.02 m, axial width 0.01 m, radial width
    0.005 m, axis along z, CURRENT amperes."""
    out = []
    middle = lambda cells: (cells[0] + cells[1] + 1) * STEP / 2
    for radius, centre in ((0.65, middle(S.STATOR_CELLS)), (0.35, middle(S.ROTOR_CELLS) + turn_deg)):
        a = math.radians(centre)
        out.append((radius * math.cos(a), radius * math.sin(a), 0.15))
    return out


def loop_field(centres, p):
    B = [0.0, 0.0, 0.0]
    for c in centres:
        b = qvlib.thick_loop_B(S.CURRENT, 0.02, c[2], 0.005, 0.01, p[0] - c[0], p[1] - c[1], p[2])
        for i in range(3):
            B[i] += b[i]
    return B


def turned(p, deg):
    a = math.radians(deg)
    c, s = math.cos(a), math.sin(a)
    return (c * p[0] - s * p[1], s * p[0] + c * p[1], p[2])


def centre_positions(rundir):
    """{time: {element: (x, y, z)}} of the element-centre CSV file, where the
    step puts each element."""
    return {t: {e: r[:3] for e, r in rows.items()} for t, rows in qvlib.magnetic_step_rows(rundir).items()}


def node_positions(rundir, time):
    """{node: (x, y, z)} where step `time` puts the nodes: the stator's as
    read, the rotor's (numbered on after the stator's, as the check file
    says) turned by the rotor's angle."""
    out = dict(qvlib.native_grid(os.path.join(rundir, "pre_geom")))
    m = re.search(r"\*\*\* (\d+) is added to node numbers of rotor mesh 1", open(os.path.join(rundir, "check")).read())
    offset = int(m.group(1)) if m else 0
    for n, p in qvlib.native_grid(os.path.join(rundir, "rotor_mesh")).items():
        out[n + offset] = turned(p, time * STEP)
    return out


def compare_field(rows, positions, expected, what, relative=2e-7):
    """Rows {number: (Bx, By, Bz, ...)} against expected(position) at every
    row: the file's nine digits of B and of the centres' places (5e-10 m,
    where B changes by some 30 T/m beside the winding) bound the
    difference."""
    if set(rows) != set(positions) or not rows:
        qvlib.fail("%s: the file has other rows than the mesh" % what)
    worst, largest = 0.0, 0.0
    for n, r in rows.items():
        e = expected(positions[n])
        largest = max(largest, max(abs(v) for v in e))
        worst = max(worst, max(abs(r[i] - e[i]) for i in range(3)))
    tolerance = relative * largest
    print("%s: %d rows, largest |B| %.4e T, largest difference %.2e T (allowed %.1e)"
          % (what, len(rows), largest, worst, tolerance))
    if largest < 1e-4 or worst > tolerance:
        qvlib.fail("%s: differs by %.3e T" % (what, worst))


def within_sector(p):
    t = math.degrees(math.atan2(p[1], p[0]))
    return 1e-6 < t < SECTOR - 1e-6


def post_only(exe, rundir, name, text):
    """A replay of rundir's stored steps (post-processing alone) with the
    control input text, in a copy named `name`; its native result rows
    [({element: values}, {node: values})] per step."""
    again = os.path.join(os.path.dirname(rundir), name)
    shutil.copytree(rundir, again)
    os.remove(os.path.join(again, "magnetic"))
    qvlib.run(exe, again, qvlib.post_only_input(text))
    return again, qvlib.native_steps(os.path.join(again, "magnetic"), 3)


def body(exe, work):
    text = qvlib.with_card(S.sliding_text(KS[-1] + 1), "* NODE_ORDER", "1 1 0 0 1 0 1 0")
    rundir = os.path.join(work, "sliding")
    S.mesh_dir(rundir, S.material(0.0), True)
    qvlib.run(exe, rundir, text)
    warning = "CALC_IND 1: no COIL source is a series of a CIRCUIT or NETWORK"
    if warning not in open(os.path.join(rundir, ".stderr")).read():
        qvlib.fail("CALC_IND 1 without COIL series: no warning")
    print("CALC_IND 1 without COIL series: warned, no inductances")
    totals, centres = S.step_rows(rundir), centre_positions(rundir)

    # The coils' own field at the element centres and at the nodes.
    _, source = post_only(exe, rundir, "sliding_source", with_magnetic(text, 2, nodes=True))
    for k in KS:
        at = loops(k * STEP)
        elements, nodes = source[k]
        compare_field(elements, centres[float(k)], lambda p: loop_field(at, p),
                      "MAGNETIC 2, rotor turned %d grid steps, element centres" % k)
        compare_field(nodes, node_positions(rundir, k), lambda p: loop_field(at, p),
                      "MAGNETIC 2, rotor turned %d grid steps, nodes" % k)
    # Seen from the turned rotor the stator loop is elsewhere than seen from
    # the rotor at rest: the rotor's rows must tell the two apart.
    stator_loop = loops(0.0)[:1]
    rotor_rows = [p for p in centres[float(KS[-1])].values() if math.hypot(p[0], p[1]) < 0.5]
    shift = max(max(abs(a - b) for a, b in zip(loop_field(stator_loop, p), loop_field(stator_loop, turned(p, -KS[-1] * STEP))))
                for p in rotor_rows)
    print("the stator loop's field in the rotor, turned %g degrees against at rest: up to %.3e T apart"
          % (KS[-1] * STEP, shift))
    if shift < 1e-4:
        qvlib.fail("the rotor's turn leaves the stator loop's field in the rotor unchanged")

    # The reaction field against the conforming sector.
    _, reaction = post_only(exe, rundir, "sliding_reaction", with_magnetic(text, -1))
    for k in KS:
        turn = k * STEP
        confdir = os.path.join(work, "conforming_%d" % k)
        S.mesh_dir(confdir, S.material(turn), False)
        conf_text = S.steps_input(sector.conforming_sector(S.base_text(turn), SECTOR), 1, motion=0)
        qvlib.run(exe, confdir, conf_text)
        S.compare(totals[float(k)], S.step_rows(confdir)[0.0],
                  "MAGNETIC 3, rotor turned %d grid steps, against the conforming sector" % k)
        _, conf = post_only(exe, confdir, "conforming_reaction_%d" % k, with_magnetic(conf_text, -1))
        conf_at = {tuple(round(v, 6) + 0.0 for v in p): conf[0][0][e]
                   for e, p in centre_positions(confdir)[0.0].items()}
        ours, theirs = {}, {}
        for e, p in centres[float(k)].items():
            if not within_sector(p):
                continue
            key = tuple(round(v, 6) + 0.0 for v in p)
            ours[key], theirs[key] = reaction[k][0][e], conf_at[key]
        if len(ours) < 0.8 * len(centres[float(k)]):
            qvlib.fail("too few elements within the sector")
        S.compare(ours, theirs, "MAGNETIC -1, rotor turned %d grid steps, against the conforming sector" % k,
                  least=1e-3)

    # AC: the rotor stands where its motion puts it at time 0.
    turn, phase = KS[-1] * STEP, 30.0
    ac = qvlib.ac_input(S.base_text(0.0), 50.0, average=0, print_heat=0, phases=(0.0, 90.0, 90.0), magnetic=3)
    ac = qvlib.swap(ac, "1.0 %r 0\n" % (1.0 / 50.0), "1.0 %r %r\n" % (1.0 / 50.0, phase))
    ac = qvlib.with_card(sector.sliding_sector(ac, S.T_CELLS, S.FACE_MAT, SECTOR, turn, slip=0.5), "* STATIC",
                         "0 0 1 0 2 0 0 0")
    acdir = os.path.join(work, "sliding_ac")
    S.mesh_dir(acdir, S.material(0.0), True)
    qvlib.run(exe, acdir, ac)
    places = list(centre_positions(acdir).values())
    _, ac_source = post_only(exe, acdir, "sliding_ac_source", with_magnetic(ac, 2))
    if len(places) != 2 or len(ac_source) != 2:
        qvlib.fail("the AC run wrote %d and %d phases, not 2" % (len(places), len(ac_source)))
    at = loops(turn)
    for k, angle in enumerate((0.0, 90.0)):
        c = math.cos(math.radians(angle + phase))
        compare_field(ac_source[k][0], places[k], lambda p: [c * b for b in loop_field(at, p)],
                      "MAGNETIC 2, AC at phase %g, rotor turned %d grid steps" % (angle, KS[-1]))

    # No harmonics of a field that moves with the rotor.
    fft = qvlib.card(qvlib.card(with_magnetic(text, 2), "POST_FFT", "2 1 0 0 0 1 0 0 0 1\n"
                                "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n0.25 0\n"
                                "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0 90 90"), "STEP_INTERVAL",
                     "1 %d %d 0 0 0 0" % (KS[-1] + 1, KS[-1] + 1))
    sector.expect_refused(exe, os.path.join(work, "refused_fft"), fft,
                          "MAGNETIC: the source or reaction field of COIL sources (MAGNETIC 2 or -1) in the "
                          "harmonics (POST_FFT)")
    print("sliding coil source field: passed")


if __name__ == "__main__":
    qvlib.main(lambda: body(sys.argv[1], sys.argv[2]))
