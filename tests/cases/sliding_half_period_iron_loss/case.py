"""Iron loss of the half-period averages (AVERAGE -1) of a sliding-surface
run.

The machine of ../sliding_machine_torque (a two-pole salient iron rotor
inside a six-tooth iron stator, half the machine under the antiperiodic
condition of 180 degrees, the field turned once per unit of time by the
teeth's magnetized blocks) in a transient run (theta 1, no conductors), the
rotor turning with the field (360 degrees per unit of time). Loss
coefficients on the stator and rotor iron and on the air of both sides
(whose elements reach the sliding face, its edges with each record's
potentials; TIME_DIFF 1 and 3).

Half a period on, the stator's field is minus its field now, while the
rotor, turned by 180 degrees (one pitch of the antiperiodic condition),
sees in its own frame the field it sees now (minus the field one pitch on,
which the condition makes minus the field here). The half-period average
(AVERAGE -1, STEP_INTERVAL 48 over the stored 24 steps, the second half
mirrored: the stator reversed, the rotor as it was) must give, element by
element, the iron loss of the full-period average (AVERAGE 1 over the 48
steps of the period) in both loss methods (the Bmax law, IRON_LOSS 1, and
the step differences with the turning-point loops, IRON_LOSS 2: its eddy
term everywhere, its loops in the rotor), 1e-6 of the largest; the rotor's elements must carry loss (the teeth pass them),
and reversing the rotor's field too would change it. A rotor that does not
turn by whole pitches over half the period stops at input."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

machine = qvlib.sibling_case("sliding_machine_torque", "sliding_machine_torque_case")
average = qvlib.sibling_case("sliding_static_average", "sliding_static_average_case")
N = machine.STEPS  # one period
MASS_DENSITY, KE, KH = 7650.0, 1.0e-4, 0.02
# Loss coefficients on the iron, and on the air of both sides, whose
# elements reach the sliding face (the face's edges there take each
# record's potentials).
LOSSY = ((machine.STATOR_IRON, machine.MU_IRON), (machine.ROTOR_IRON, machine.MU_IRON), (machine.STATOR_AIR, 1.0),
         (machine.ROTOR_AIR, 1.0))


def loss_input(steps, average_switch, method, speed=360.0, time_diff=1):
    """Transient steps 1 .. steps (t = 0, 1/N, ...), the period's average
    from step 2 on (the record before it starts the window)."""
    text = machine.machine_input(36, steps, machine.THETA0, speed)
    text = qvlib.with_card(text, "* STATIC", "0 0 0 1 2 0 0 0")
    text = qvlib.with_card(text, "* ICCG_CONV", "1e-12 1.0 100 1000 0 1.0 0 0 0")
    text = qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "2 %d %d %d 0 0 0" % (steps, N, time_diff))
    text = qvlib.swap(text, "POST_FFT *\n2 1 0 0 0 1 0 0 0 0\n", "POST_FFT *\n2 1 0 0 %d 1 0 0 0 0\n" % average_switch)
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 0 0 0 0 0 0 0 0 1 0 0")
    for mat, mu in LOSSY:
        text = qvlib.swap(text, "\n%d 0 0 0 %g 0 0 0 0 0\n" % (mat, mu),
                          "\n%d 0 0 0 %g 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n0 %r %r %r\n"
                          % (mat, mu, MASS_DENSITY, KE, KH))
    text = qvlib.swap(text, machine.regions(), "")
    head = "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n"
    start = text.index(head) + len(head)
    end = text.index("\n", start) + 1
    card = "* FREQUENCY * ALPHA * BETA * GAMMA *\n1.0 0 0 0\n" if method == 1 else ""
    return text[:start] + "0 0 0 %d\n" % method + card + text[end:]


def rotor_elements(rundir):
    """The element numbers of the rotor mesh (its file "rotor_mesh")."""
    out, on = set(), False
    for line in open(os.path.join(rundir, "rotor_mesh")):
        if line.startswith("CONC"):
            on = True
            continue
        v = line.split()
        if on and len(v) >= 4 and line[:12].strip().isdigit() and v[1] in ("308", "304"):
            out.add(int(v[0]))
    return out


def body():
    exe, work = sys.argv[1], sys.argv[2]
    for method, time_diff in ((1, 1), (2, 1), (1, 3)):
        full = os.path.join(work, "full_%d_%d" % (method, time_diff))
        half = os.path.join(work, "half_%d_%d" % (method, time_diff))
        extra = time_diff // 2
        machine.run_machine(exe, full, 1, loss_input(N + 1 + extra, 1, method, time_diff=time_diff))
        machine.run_machine(exe, half, 1, loss_input(N // 2 + 2 + extra, -1, method, time_diff=time_diff))
        a, b = average.loss_rows(os.path.join(full, "iron_loss")), average.loss_rows(os.path.join(half, "iron_loss"))
        rotor = rotor_elements(full)
        largest = max(max(v) for v in a.values()) if a else 0.0
        rotor_largest = max([max(v) for e, v in a.items() if e in rotor] + [0.0])
        # The loops of the step-difference method pair turning points, which
        # the reversed stator's rounding may pair otherwise on a plateau: its
        # hysteresis term is compared in the rotor, its eddy term everywhere.
        columns = (0, 1) if method == 1 else (0,)
        worst = max([abs(a[e][c] - b[e][c]) if e in b else float("inf") for e in a
                     for c in (columns if e not in rotor else (0, 1))] + [0.0])
        print("IRON_LOSS %d, TIME_DIFF %d: %d loss elements (%d in the rotor), largest %.6e W/kg, the rotor's %.6e W/kg; half "
              "period against the full period %.3e W/kg" % (method, time_diff, len(a), len([e for e in a if e in rotor]),
                                                             largest, rotor_largest, worst))
        if set(a) != set(b) or not a or rotor_largest < 1e-3 * largest or worst > 1e-6 * largest:
            qvlib.fail("IRON_LOSS %d: the half-period average differs from the full period's" % method)
    # A rotor turning by 3/4 of a pitch over half the period: refused.
    refused = os.path.join(work, "refused")
    os.makedirs(refused, exist_ok=True)
    qvlib.expect_refused_at_input(exe, refused, loss_input(N // 2 + 2, -1, 1, speed=270.0),
                                  "AVERAGE -1: the iron loss of the half-period averages (AVERAGE -1) of a "
                                  "sliding-surface run with a rotor or mover that does not move by the same whole number of pitches")
    print("sliding half-period iron loss: passed")


if __name__ == "__main__":
    qvlib.main(body)
