"""Conductor sources driven by a CIRCUIT voltage supply in the dielectric
forms of AC runs (AC 3; AC -3 to -6 with the asymmetric matrix under the
tree gauge), each against the plain A-phi form (AC 1, POTENTIAL 2) of the
same model with the same matrix storage. At these frequencies and with the
permittivity of the vacuum the displacement currents are some 1e-15 of the
conduction currents, so every form must give the plain form's supply current
(complex, at the phases 0 and 90 degrees) and Joule loss of each source to
the solver's tolerance (1e-5). Models:
- ring: the PHICOIL ring of ../circuit_coil_supplies on its AC voltage supply;
- bar: the ELMCUR bar of ../sources_elmcur_bar (mesh of
  ../sources_dc_current_bar) on a 1 mV, 50 Hz supply;
- block: the SDEFCOIL block of ../sources_s_def_coil_block on the same;
- dc_bar: the DCCURR bar of ../sources_dc_current_bar on the same;
- bar_network: the ELMCUR bar as the FEM branch of a NETWORK on a 1 mV
  voltage source."""
import json
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

HERE = os.path.dirname(os.path.abspath(__file__))
ring_variants = qvlib.sibling_case("circuit_coil_supplies", "ring_variants", "variants.py")
network_variants = qvlib.sibling_case("network_conductor_sources", "network_variants", "variants.py")
card = qvlib.card
V, F = 1.0e-3, 50.0


def model_inputs():
    def read(name):
        return open(os.path.join(HERE, "..", name, "input")).read()

    def supplied(text, series):
        """The static input as an AC run (the ring's conversion) on a CIRCUIT voltage supply of series."""
        t = card(text, "STATIC * STEP * AC", "0 0 1 0 0 0 0 0")
        t = card(t, "Q_AVERAGE * HEAT", "0 1 0 0")
        t = qvlib.swap(t, "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * "
                       "TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n1 0.0 1.0 1 0 0 0 0 0 0\n",
                       "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0.0 90.0 90.0\n" % F)
        t = qvlib.swap(t, "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * "
                       "ALL_STEP_OUTPUT * CONT *\n1 1 1 0 0 0 0\n", "")
        t = qvlib.swap(t, "* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *"
                       "   C6    *\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n",
                       "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n%r %r 0\n"
                       % (V, 1.0 / F))
        return network_variants.circuit(t, series)

    return {"ring": (ring_variants.ac(read("circuit_coil_supplies"), 1, V), "circuit_coil_supplies"),
            "bar": (supplied(read("sources_elmcur_bar"), 7), "sources_dc_current_bar"),
            "block": (supplied(read("sources_s_def_coil_block"), 5), "sources_s_def_coil_block"),
            "dc_bar": (supplied(read("sources_dc_current_bar"), 7), "sources_dc_current_bar"),
            "bar_network": (network_variants.network(network_variants.without_circuit(
                supplied(read("sources_elmcur_bar"), 7), ""), 7), "sources_dc_current_bar")}


def form(text, ac, asymmetric):
    t = card(text, "STATIC * STEP * AC", "0 0 %d 0 0 0 0 0" % ac)
    t = card(t, "* POTENTIAL *", "2 0 0 0")
    t = card(t, "* TREE_GAUGE *", "0 1 0 0 0 1" if asymmetric else "0 0 0 0 0 0")
    return card(t, "* ICCG_CONV *", "1.0e-10 1.0 1.2 10 0 0 0 0 0")


def figures(rundir):
    doc = json.load(open(os.path.join(rundir, "output.json")))
    out = {}
    supplies = doc["POWER_SOURCES"] if "POWER_SOURCES" in doc else doc["NETWORK"]
    for k, v in supplies["CURRENT"].items():
        out["supply %s current" % k] = v
    for k, v in doc["HEAT"]["SOURCE"].items():
        out["source %s loss" % k] = v
    return out


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []
    for name, (text, mesh) in model_inputs().items():
        for asymmetric, forms in ((False, (3,)), (True, (-3, -4, -5, -6))):
            results = {}
            for ac in (1,) + forms:
                rundir = os.path.join(work, ("%s_%d%s" % (name, ac, "_asym" if asymmetric else "")).replace("-", "m"))
                os.makedirs(rundir, exist_ok=True)
                shutil.copy(os.path.join(HERE, "..", mesh, "pre_geom"), rundir)
                qvlib.run(exe, rundir, form(text, ac, asymmetric))
                results[ac] = figures(rundir)
            plain = results[1]
            if not plain or any(abs(x) == 0.0 for v in plain.values() for x in v[:1]):
                failures.append("%s: no supply current or loss in the plain run: %s" % (name, plain))
                continue
            for ac in forms:
                for key, want in plain.items():
                    got = results[ac].get(key)
                    scale = max(abs(x) for x in want)
                    err = max(abs(a - b) for a, b in zip(got, want)) / scale if got and len(got) == len(want) else 1.0
                    print("%s AC %d%s, %s: %s against %s, relative difference %.2e" %
                          (name, ac, " (asymmetric)" if asymmetric else "", key, got, want, err))
                    if not err <= 1e-5:
                        failures.append("%s AC %d %s: %.2e off" % (name, ac, key, err))
    if failures:
        qvlib.fail("; ".join(failures))
    print("AC dielectric forms with conductor sources: passed")


if __name__ == "__main__":
    qvlib.main(body)
