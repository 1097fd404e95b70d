"""The magnetization of the field harmonics (POST_FFT 1, MAGNETIZATION 1)
of a sliding-surface run: the static steps of ../sliding_surface_fft (the
rotor turning one grid step per step through one sector, the stator coil
alone driving the field, iron of mu_r 100 on both sides), whose field
harmonics that case checks against the conforming sector, the rotor's in its
own frame.

The iron's law is linear, so the magnetization of order k at a phase is
that of the order's field at that phase: in every iron element, stator and
rotor, each written row ("magnetization<k>", B - mu0 H in tesla) must be
(1 - 1/mu_r) times the element's row of "magnetic<k>" at the same phase,
for every order and phase, and the file lists the iron elements alone (the
air has none). The rotor's iron must see the travelling field (order 1 not
small), so that the rotor's rows are checked in its own frame."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

fft = qvlib.sibling_case("sliding_surface_fft", "sliding_surface_fft_case")
MU_IRON = 100.0


def magnetic_rows(rundir, order):
    """[{element: (material, position, B)}] of "magnetic<k>", one table per phase."""
    tables = []
    for line in open(os.path.join(rundir, "magnetic%d" % order)):
        if line.startswith("Time"):
            tables.append({})
            continue
        v = line.replace(",", " ").split()
        if tables and len(v) >= 8 and v[0].isdigit():
            tables[-1][int(v[0])] = (int(v[1]), tuple(float(u) for u in v[2:5]), tuple(float(u) for u in v[5:8]))
    return tables


def magnetization_rows(rundir, order):
    """[{element: (Mx, My, Mz)}] of "magnetization<k>", one table per phase."""
    tables = []
    for line in open(os.path.join(rundir, "magnetization%d" % order)):
        v = line.split()
        if line.startswith("EVAL"):
            tables.append({})
        elif tables and len(v) == 5 and v[0].isdigit():
            tables[-1][int(v[0])] = tuple(float(u) for u in v[1:4])
    return tables


def main(exe, work):
    rundir = os.path.join(work, "sliding_fft")
    fft.base.mesh_dir(rundir, fft.material(0.0), True)
    text = qvlib.with_card(fft.fft_text(), "* MESH * CURRENT", "0 0 3 0 0 0 0 0 1 0 0 0")
    if "\n%d 0 0 0 %d 0 0 0 0 0\n" % (fft.base.IRON, MU_IRON) not in text:
        qvlib.fail("the iron of the sector is not of mu_r %r" % MU_IRON)
    qvlib.run(exe, rundir, text)
    factor = 1.0 - 1.0 / MU_IRON
    rotor_first, largest = 0.0, 0.0
    for order in range(fft.N // 2):
        fields, magnetizations = magnetic_rows(rundir, order), magnetization_rows(rundir, order)
        phases = 1 if order == 0 else len(fft.PHASES)
        if len(fields) != phases or len(magnetizations) != phases:
            qvlib.fail("order %d: %d field and %d magnetization phases, not %d"
                       % (order, len(fields), len(magnetizations), phases))
        worst = 0.0
        for field, magnetization in zip(fields, magnetizations):
            iron = {e for e, (mat, _, _) in field.items() if mat == fft.base.IRON}
            if set(magnetization) != iron or not iron:
                qvlib.fail("order %d: the magnetization lists %d elements, the iron has %d"
                           % (order, len(magnetization), len(iron)))
            for e in iron:
                _, position, B = field[e]
                worst = max(worst, max(abs(m - factor * b) for m, b in zip(magnetization[e], B)))
                largest = max(largest, max(abs(b) for b in B))
                if order == 1 and math.hypot(position[0], position[1]) < 0.5:
                    rotor_first = max(rotor_first, max(abs(b) for b in B))
        print("order %d: largest difference of the magnetization from (1 - 1/mu_r) B %.2e T" % (order, worst))
        # The files' nine digits.
        if worst > 1e-8 * largest:
            qvlib.fail("order %d: the magnetization is not (1 - 1/mu_r) B of the order's field (%.3e T)"
                       % (order, worst))
    print("largest B of an order %.4e T, largest first harmonic in the rotor's iron %.4e T" % (largest, rotor_first))
    if rotor_first < 1e-3 * largest:
        qvlib.fail("the rotor's iron sees no travelling field (first harmonic %.3e T)" % rotor_first)
    print("sliding magnetization harmonics: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
