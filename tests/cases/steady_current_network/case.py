"""The circuit-fed eddy-current brake of steady_current_circuit (two
conducting bars above a moving plate, fed through their end faces by DCCURR
sources in series with one voltage supply V) fed by a NETWORK instead: the
supply V and the two bars as FEM elements of one loop.

(a) the static steady-current run at speed v gives the circuit-fed run's
    plate loss and drag (solver tolerance), and the loss follows the
    low-speed law sigma v^2 * integral of Bz^2 (Bz of the run at rest)
    within 1.5 %;
(b) the transient steady-current run (backward Euler, switched on at
    t = 0) gives the circuit-fed transient run's Joule heat at every step
    (solver tolerance), which settles from the switch-on's to the static
    loss within 0.1 %.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "steady_current_eddy_brake"))
import qvlib  # noqa: E402

circuit = qvlib.sibling_case("steady_current_circuit", "steady_current_circuit")
brake = circuit.brake

NETWORK = "NETWORK 0 0\nVPS 1 1 2 1\nFEM 2 2 3 7\nFEM 3 3 1 8\nEND\n"


def network_input(velocity, layers, *args, **kwargs):
    text = circuit.without_magnets(circuit.brake_input(velocity, layers, *args, **kwargs),
                                   circuit.bars(100.0) + NETWORK)
    return qvlib.with_card(text, "*   C0    *   C1", "%r 0 0 0 0 0 0" % circuit.V)


def transient(text):
    text = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 1")
    text = qvlib.swap(text, "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 0 ",
                      "* MAX_ITERATIONS *\n1e-10 1.0 100 1000 0 1.0 ")
    text = qvlib.with_card(text, "* NO_STEPS", "%d 0.0 %r 1 0 0 0 0 0 0" % (circuit.STEPS, circuit.DT))
    return qvlib.with_card(text, "* INITIAL_STEP * LAST_STEP", "1 %d 1 0 0 0 0" % circuit.STEPS)


def network_transient_input(velocity, layers, *args, **kwargs):
    return transient(network_input(velocity, layers, *args, **kwargs))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    layers, v = 40, 1.0
    brake.material, brake.write_mesh = circuit.material, circuit.write_mesh
    cell = circuit.write_mesh(os.path.join(work, "probe"), layers)
    rel = lambda a, b: abs(a - b) / abs(b)
    run = lambda name, kind, speed: circuit.run(exe, work, name, kind, speed, cell, layers)
    bz2 = run("rest", network_input, 0.0)[6]
    _, _, _, _, loss, drag, _ = run("network", network_input, v)
    _, _, _, _, loss_c, drag_c, _ = run("circuit", circuit.circuit_input, v)
    p0 = brake.SIGMA * v * v * bz2
    print("v = %g m/s: loss %.6e W (circuit %.6e W, low-speed law %.6e W), drag %.6e N (circuit %.6e N)"
          % (v, loss, loss_c, p0, drag, drag_c))
    if rel(loss, loss_c) > 1e-6 or rel(drag, drag_c) > 1e-6:
        qvlib.fail("the network-fed run differs from the circuit-fed run")
    if rel(loss, p0) > 0.015:
        qvlib.fail("the loss is off the low-speed law")
    heat = run("network_transient", network_transient_input, v)[0]["HEAT"]["JOULE"]["TOTAL"]
    heat_c = run("circuit_transient", circuit.transient_input, v)[0]["HEAT"]["JOULE"]["TOTAL"]
    print("transient: Joule heat %s ... %.6e W, circuit %s ... %.6e W" % (heat[:2], heat[-1], heat_c[:2], heat_c[-1]))
    if len(heat) != len(heat_c) or max(abs(a - b) for a, b in zip(heat, heat_c)) > 1e-6 * max(heat_c):
        qvlib.fail("the network-fed transient run differs from the circuit-fed one")
    if rel(heat[0], heat[-1]) < 0.1 or rel(heat[-1], loss) > 1e-3:
        qvlib.fail("the transient network run does not settle from the switch-on to the steady state")
    print("steady-current network: passed")


if __name__ == "__main__":
    qvlib.main(body)
