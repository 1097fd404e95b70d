"""The plunger circuit of ../motion_plunger_circuit (an iron block pulled
towards a one-turn coil fed by 0.1 V behind 0.1 mOhm, the coil's place in
the mesh moved by the block's global motion, CALC_IND 1, backward
difference, steps of 20 ms) with a nonlinear block and with networks whose
elements switch or follow a nonlinear law. Each run is solved in iterated
coupling (the position iteration, POSITION_ERROR 1e-9 m: body, field and
circuit together, each iterate at its own positions) and in explicit
coupling (the body's step before the field's); both nest the Newton
iteration of the iron and the network with the circuit's flux terms at the
step's (or iterate's) coil positions.
- A B-H curve that is a straight line of slope 1000 mu0 (the block's
  linear permeability): Newton runs equal the linear runs, the current of
  every step within 1e-6 of its largest value, the listed positions,
  velocities, forces and flux linkages to their last digit. Leaving the
  circuit's flux terms out of the Newton matrix of explicit steps makes
  the current jump to V / R.
- A saturating curve (mu_r 1000 up to 12.6 uT, then bending towards mu0):
  at steps 2, 6 and 12 the series' flux linkage equals that of a static
  nonlinear run with the mesh at rest, the coil moved by minus the body's
  displacement and fed with the step's current (1.5e-5, two units of the
  listing's last digit); the saturated iron's share of the linkage is more
  than 50 times that bound, so a linear iron state would fail.
  With asymmetric storage (ILU-GMRES) the first 6 steps list the same
  positions, velocities, forces, currents and linkages (1e-5).
  The same with LINE_SEARCH at step 6, in both couplings; in iterated
  coupling the line search weighs the residual with the loads and circuit
  terms of the iterate's coil positions, and needs no more iterations
  than plain Newton (one spare a step; residuals from the step's loads
  without the coil's cut every correction to tau = 0.1 and doubled them).
- A NETWORK (THETA_NETWORK 1) with a switch in the loop (on 0, off 0.3
  mOhm) opening at t = 0.2 s: at every step the loop's equation
  V = R(t_k) i_k + (psi_k - psi_k-1) / dt holds with the listed flux
  linkages (1e-6 V), and at the step the switch opens the current is
  (V dt + psi_k-1) / (R_off dt + L(x_k)), L(x_k) the inductance of a static
  run at the step's position (1e-5). With the saturating iron the linkage
  at that step equals the static nonlinear run's (1.5e-5).
  The same with LINE_SEARCH: the loop equation and the linkage, and no
  more Newton iterations than without it (one spare a step; residuals
  along the correction without the switch's terms added half as many).
- A nonlinear network element whose table is the resistor's straight line
  (TAB) gives the resistor's run (motion file and network listing); with
  the saturating iron and LINE_SEARCH no more iterations than without (one
  spare a step; without the element's voltage in the search's residuals a
  third more)."""
import math
import os
import struct
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

plunger = qvlib.sibling_case("motion_plunger_circuit", "plunger_circuit")
MU0 = 4.0e-7 * math.pi
R, V, DT, STEPS = plunger.R, plunger.V, 0.02, 12
R_OFF, T_SWITCH = 3.0e-4, 0.2
LINEAR_CURVE = [(0.0, 0.0), (1.0e5, 1000.0 * MU0 * 1.0e5)]
SATURATING_CURVE = [(h * 0.01, b * 0.01) for h, b in [(0.0, 0.0), (1.0, 1.2566e-3), (5.0, 3.0e-3), (20.0, 4.5e-3),
                                                      (100.0, 5.5e-3), (1000.0, 6.5e-3), (1.0e4, 1.78e-2)]]
TRANSIENT_CARD, STATIC_CARD = "\n0 0 0 1 1 0 0 0\n", "\n1 0 0 0 0 0 0 0\n"


def nonlinear(text, curve, card=TRANSIENT_CARD):
    """The block (material 1) on B-H curve 1, Newton-Raphson to 1e-9, each
    correction solved to 1e-6 of its start residual."""
    text = qvlib.swap(text, "\n1 0 0 0 1000 0 0 0 0 0\n", "\n1 0 1 0 1000 0 0 0 0 0\n")
    text = qvlib.swap(text, card, card[:11] + "1" + card[12:])
    text = qvlib.swap(text, "\n1.0e-4 1.0 20 0 0 0 0 0\n", "\n1.0e-9 1.0 30 0 1.0e-6 0 0 0\n")
    rows = "\n".join("%r %r" % hb for hb in curve)
    return qvlib.swap(text, "NO_T_DEPEND_B_H_MAGNET_CURVES *\n0 0 0 0 0",
                      "NO_T_DEPEND_B_H_MAGNET_CURVES *\n1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*  H  B *\n%s"
                      % (len(curve), rows))


def network(text, elements):
    """The CIRCUIT replaced by a NETWORK of `elements`, THETA_NETWORK 1."""
    start, end = text.index("CIRCUIT\n"), text.index("END\n*END of SOURCE")
    text = text[:start] + "NETWORK 0 0\n" + elements + "END\n" + text[end + 4:]
    return qvlib.swap(text, "\n1.0e-10 1.0 10 1000 0 1.0 0 0 0\n", "\n1.0e-10 1.0 10 1000 0 1.0 1.0 0 0\n")


SWITCHED = "VPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 4 1\nSWITCH 4 4 1 0 %r\n1 0 0 0\n0 %r\n" % (R, R_OFF, T_SWITCH)
RESISTOR = "VPS 1 1 2 1\nR 2 2 3 %r\nFEM 3 3 1 1\n" % R
TABLED = "TABLE 1\n1 2\n-1.0e4 %r\n1.0e4 %r\nVPS 1 1 2 1\nTAB 2 2 3 1\nFEM 3 3 1 1\n" % (1.0e4 * R, -1.0e4 * R)


def step_vectors(d):
    """The unknowns of every step record of "solutions"."""
    sol = open(os.path.join(d, "solutions"), "rb").read()
    _, header, pos = qvlib._read_map(sol, 0)
    flag, _ = struct.unpack_from("<2i", sol, pos)
    pos += 8
    total, extra = header[1], 8 * header[2] if flag else 0
    size = 4 + 8 + 8 * total + extra
    if (len(sol) - pos) % size != 0:
        qvlib.fail("%s: solutions holds no whole step records" % d)
    return [struct.unpack_from("<%dd" % total, sol, p + extra + 12) for p in range(pos, len(sol), size)]


def network_listing(d):
    """Per step: {element ID: (current, voltage[, flux linkage])}."""
    steps = []
    for block in open(os.path.join(d, "output")).read().split("***  Network elements")[1:]:
        rows = {}
        for line in block.split("\n")[2:]:
            f = line.split()
            if len(f) < 3 or not f[0].isdigit():
                break
            rows[int(f[0])] = tuple(map(float, f[1:]))
        steps.append(rows)
    return steps


def iteration_count(d):
    """Newton iterations of all steps; a step that ran out fails."""
    out = open(os.path.join(d, "output")).read()
    if "Max non_linear iteration." in out:
        qvlib.fail("%s: a step ran out of iterations" % d)
    return out.count("Non_linear iteration No.")


def line_search(text):
    return qvlib.swap(text, "LINE_SEARCH * MATRIX_ASYMMETRICITY *\n0 0 0 0 0 0",
                      "LINE_SEARCH * MATRIX_ASYMMETRICITY *\n0 0 0 0 1 0")


def check_search_count(label, searched, plain, steps):
    """On these smooth laws the line search needs no more iterations than
    plain Newton, one spare a step: residuals along the correction that
    leave out terms of the iteration's equations (the coil's loads at the
    iterate's positions, a switch's resistance, a nonlinear element's
    voltage) cut the steps short and add iterations."""
    counts = iteration_count(searched), iteration_count(plain)
    print("%s: %d iterations with the line search, %d without" % ((label,) + counts))
    if counts[0] > counts[1] + steps:
        qvlib.fail("%s: the line search needs %d iterations, plain Newton %d" % ((label,) + counts))


def static_flux(exe, work, name, text, z, current, curve):
    still = plunger.still(text, z, current)
    if curve is not None:
        still = nonlinear(still, curve, STATIC_CARD)
    return plunger.sources(plunger.run(exe, work, name, still))[-1]


def check_flux(label, flux, ref):
    if abs(flux - ref) > 1.5e-5 * abs(ref):
        qvlib.fail("%s: flux linkage %.6e Wb, static run at the step's position %.6e Wb" % (label, flux, ref))
    print("%s: flux linkage %.6e Wb, static %.6e Wb" % (label, flux, ref))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    text = plunger.base_input(os.path.dirname(plunger.__file__))
    couplings = [("iterated", "1.0e-9"), ("explicit", "0")]
    for kind, error in couplings:
        base = plunger.stepped(text, STEPS, DT, error)
        # Linear regime. The potentials are ungauged (they may differ by
        # gradients); the current, the flux linkage and the force may not.
        lin = plunger.run(exe, work, "linear_" + kind, base)
        straight = plunger.run(exe, work, "straight_" + kind, nonlinear(base, LINEAR_CURVE))
        a, b = step_vectors(lin), step_vectors(straight)
        if len(a) != STEPS + 1 or len(b) != len(a):
            qvlib.fail("%s: %d and %d step records" % (kind, len(a), len(b)))
        current = max(abs(x[-1]) for x in a)
        worst = max(abs(x[-1] - y[-1]) / current for x, y in zip(a, b))
        print("%s, straight curve against linear: current %.2e" % (kind, worst))
        if not worst < 1e-6:
            qvlib.fail("%s: the straight B-H curve departs from the linear run: current %.3e" % (kind, worst))
        for what, p, q in [("motion", plunger.motion(straight), plunger.motion(lin)),
                           ("sources", plunger.sources(straight), plunger.sources(lin))]:
            if len(p) != STEPS or len(q) != STEPS or p != q:
                qvlib.fail("%s: the straight B-H curve lists other %s rows than the linear run" % (kind, what))
        # Saturating.
        sat = plunger.run(exe, work, "saturating_" + kind, nonlinear(base, SATURATING_CURVE))
        rows, s = plunger.motion(sat), plunger.sources(sat)
        if len(rows) != STEPS or len(s) != STEPS:
            qvlib.fail("%s: %d motion rows, %d source rows" % (kind, len(rows), len(s)))
        for k in (2, 6, 12):
            z, (i, _, flux) = rows[k - 1][1], s[k - 1]
            ref = static_flux(exe, work, "still_%s%d" % (kind, k), text, z, i, SATURATING_CURVE)
            check_flux("%s, saturating, step %d" % (kind, k), flux, ref[2])
        # Asymmetric storage (both triangles, ILU-GMRES): the same steps.
        both = nonlinear(plunger.stepped(text, 6, DT, error), SATURATING_CURVE)
        both = qvlib.swap(both, "LINE_SEARCH * MATRIX_ASYMMETRICITY *\n0 0 0 0 0 0",
                          "LINE_SEARCH * MATRIX_ASYMMETRICITY *\n0 0 0 0 0 1")
        both = qvlib.swap(both, "\n1.0e-10 1.0 10 1000 0 1.0 0 0 0\n", "\n1.0e-12 1.0 10 1000 4 1.0 0 0 1000\n")
        d = plunger.run(exe, work, "asymmetric_" + kind, both)
        for p, q in zip(plunger.motion(d) + plunger.sources(d), rows[:6] + s[:6]):
            if any(abs(u - v) > 1e-5 * abs(v) + 1e-12 for u, v in zip(p, q)):
                qvlib.fail("%s, asymmetric storage: row %s, symmetric %s" % (kind, p, q))
        if len(plunger.motion(d)) != 6 or len(plunger.sources(d)) != 6:
            qvlib.fail("%s, asymmetric storage: %d steps" % (kind, len(plunger.motion(d))))
        print("%s, saturating, asymmetric storage: the symmetric run's steps" % kind)
        # The line search weighs the corrections with the step's matrix,
        # the circuit's flux terms at the coil's position included, and the
        # residual of the iteration's own equations. On this smooth curve
        # it needs no more iterations than plain Newton (one spare a step);
        # a residual without the coil's loads at the iterate's positions
        # cuts every step to tau = 0.1 and doubles them.
        plain = nonlinear(plunger.stepped(text, 6, DT, error), SATURATING_CURVE)
        d = plunger.run(exe, work, "searched_" + kind, line_search(plain))
        z, (i, _, flux) = plunger.motion(d)[-1][1], plunger.sources(d)[-1]
        ref = static_flux(exe, work, "still_searched_" + kind, text, z, i, SATURATING_CURVE)
        check_flux("%s, saturating, line search, step 6" % kind, flux, ref[2])
        check_search_count("%s, saturating" % kind, d, plunger.run(exe, work, "plain_" + kind, plain), 6)
        linear_iron = static_flux(exe, work, "still_linear_%s" % kind, text, rows[-1][1], s[-1][0], None)
        if abs(linear_iron[2] - s[-1][2]) < 50 * 1.5e-5 * abs(s[-1][2]):
            qvlib.fail("%s: the saturated iron changes the linkage by %.3e Wb only" % (kind, linear_iron[2] - s[-1][2]))
        # A switch opening at T_SWITCH.
        switched_base = network(base, SWITCHED)
        for iron, curve, search in [("linear", None, False), ("saturating", SATURATING_CURVE, False),
                                    ("saturating, line search", SATURATING_CURVE, True)]:
            name = "switched_%s_%s" % (iron.replace(", line search", "_searched"), kind)
            switched = switched_base if curve is None else nonlinear(switched_base, curve)
            d = plunger.run(exe, work, name, line_search(switched) if search else switched)
            if search:
                check_search_count("%s switched, saturating" % kind, d,
                                   os.path.join(work, "switched_saturating_" + kind), STEPS)
            listing, rows = network_listing(d), plunger.motion(d)
            if len(listing) != STEPS or len(rows) != STEPS:
                qvlib.fail("%s switched: %d listings, %d motion rows" % (kind, len(listing), len(rows)))
            opened = int(round(T_SWITCH / DT))  # the index of the first open step
            for k in range(1, STEPS):
                r = R + (R_OFF if k >= opened else 0.0)
                i, psi, psi0 = listing[k][3][0], listing[k][3][2], listing[k - 1][3][2]
                if abs(V - r * i - (psi - psi0) / DT) > 1e-6:
                    qvlib.fail("%s switched (%s iron), step %d: V - R i - dpsi/dt = %.3e V"
                               % (kind, iron, k + 1, V - r * i - (psi - psi0) / DT))
            k = opened
            i, psi, psi0 = listing[k][3][0], listing[k][3][2], listing[k - 1][3][2]
            if not i < 0.5 * listing[k - 1][3][0]:
                qvlib.fail("%s switched: the current %.6e A did not fall when the switch opened" % (kind, i))
            ref = static_flux(exe, work, "still_" + name, text, rows[k][1],
                              1000.0 if curve is None else i, curve)
            if curve is None:
                expected = (V * DT + psi0) / ((R + R_OFF) * DT + ref[2] / ref[0])
                print("%s switched: current %.6e A, from the static inductance %.6e A" % (kind, i, expected))
                if abs(i - expected) > 1e-5 * expected:
                    qvlib.fail("%s switched: current %.6e A where the circuit equation gives %.6e A"
                               % (kind, i, expected))
            else:
                check_flux("%s switched, saturating, step %d" % (kind, k + 1), psi, ref[2])
        # A nonlinear element on the resistor's straight line.
        tabled = plunger.run(exe, work, "tabled_" + kind, network(base, TABLED))
        resistor = plunger.run(exe, work, "resistor_" + kind, network(base, RESISTOR))
        if plunger.motion(tabled) != plunger.motion(resistor) or network_listing(tabled) != network_listing(resistor):
            qvlib.fail("%s: the tabled element's run differs from the resistor's" % kind)
        print("%s: the tabled element gives the resistor's run" % kind)
        # The same with saturating iron, with and without the line search.
        tabled = nonlinear(network(base, TABLED), SATURATING_CURVE)
        check_search_count("%s tabled, saturating" % kind,
                           plunger.run(exe, work, "tabled_searched_" + kind, line_search(tabled)),
                           plunger.run(exe, work, "tabled_saturating_" + kind, tabled), STEPS)
    print("nonlinear plunger circuit: passed")


if __name__ == "__main__":
    qvlib.main(body)
