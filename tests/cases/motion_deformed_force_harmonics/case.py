"""Force harmonics (POST_FFT -1) of a deformed-mesh run: the iron plunger of
../motion_deformed_plunger above its LOOP coil, lifted 25 mm per static step
(0, 25, 50, 75 mm) through the deforming air box. Each step's forces are
those of the mesh where that step moved its nodes, so the harmonics of the
four steps (the mean, order 1 at the phases 0 and 90 degrees) of the
plunger's force, the total and the force regions must be the discrete
Fourier coefficients of the forces the same steps print without POST_FFT
(the nodes as read gave a mean 8 % off). The same holds when a mechanical
system moves the plunger (the spring of ../motion_deformed_spring relaxing
it over 8 static steps): each sample stands where the motion file puts its
step (every sample at the body's last position gave 4 % off).

The field harmonics (POST_FFT 1) of such a run stop at input: a harmonic of
the potentials is the field of no step's mesh."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

plunger = qvlib.sibling_case("motion_deformed_plunger", "motion_deformed_plunger_case")
machine = qvlib.sibling_case("sliding_machine_torque", "sliding_machine_torque_case")
spring = qvlib.sibling_case("motion_deformed_spring", "motion_deformed_spring_case")

N = 4
FFT_CARDS = ("* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n0.25 0\n"
             "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n")


def text(interval, post_fft=0, average=0):
    t = plunger.control_input(True, N, plunger.deform_card(plunger.CONTROL))
    t = qvlib.swap(t, "-0.1 0.1 0 0 0 0 0", "-0.025 0.025 0 0 0 0 0")  # z = 0.025 (t - 1)
    t = re.sub(r"(\* INITIAL_STEP \* LAST_STEP[^\n]*\n)[^\n]*\n", lambda m: m.group(1) + "1 %d %d 1 0 0 0\n" % (N, interval), t)
    if post_fft or average:
        t = qvlib.swap(t, "2 1 1 0 0 1 0 0 0 0\n", "2 1 1 0 %d 1 0 0 0 %d\n" % (average, post_fft)
                       + (FFT_CARDS if post_fft else ""))
    return t


def rundir_with_mesh(work, name):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "pre_geom"), "w") as f:
        f.write(plunger.mesh(plunger.Z, (0.0, 0.5), True))
    return d


def main(exe, work):
    steps = qvlib.run(exe, rundir_with_mesh(work, "steps"), text(1))
    harm = qvlib.run(exe, rundir_with_mesh(work, "harmonics"), text(N, post_fft=-1))
    lift = [row[2] for row in machine.nodal(steps, "1")]
    print("plunger force at the steps: %r N" % lift)
    if max(lift) - min(lift) < 0.2 * max(abs(v) for v in lift):
        qvlib.fail("the plunger's force hardly changes over the steps: %r" % lift)
    for key in ("1", "TOTAL"):
        machine.compare_harmonics("plunger, nodal force %s" % key, machine.nodal(steps, key), machine.nodal(harm, key), N)
    regions = len(steps["FORCE_NODAL"]["REGION"][0])
    for r in range(1, regions + 1):
        machine.compare_harmonics("plunger, force region %d" % r, machine.region(steps, r), machine.region(harm, r), N)
    # The plunger on the spring: the steps, and their force harmonics.
    on_spring = spring.on_spring(steps=N)
    steps = qvlib.run(exe, rundir_with_mesh(work, "spring_steps"), on_spring)
    on_spring = qvlib.swap(on_spring, "* CONT *\n1 %d 1 0 0 0 0" % N, "* CONT *\n1 %d %d 0 0 0 0" % (N, N))
    on_spring = qvlib.swap(on_spring, "2 1 1 0 0 1 0 0 0 0\n", "2 1 1 0 0 1 0 0 0 -1\n" + FFT_CARDS)
    harm = qvlib.run(exe, rundir_with_mesh(work, "spring_harmonics"), on_spring)
    machine.compare_harmonics("plunger on the spring, nodal force 1", machine.nodal(steps, "1"),
                              machine.nodal(harm, "1"), N)
    qvlib.expect_refused_at_input(exe, rundir_with_mesh(work, "refused_field_harmonics"), text(N, post_fft=1),
                                  "POST_FFT: a field harmonic (POST_FFT 1) of a deformed-mesh run is not defined")
    print("deformed force harmonics: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
