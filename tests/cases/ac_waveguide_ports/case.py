"""A matched straight rectangular guide (a = 22.86 mm, b = 10.16 mm, air,
length 80 mm, walls with zero tangential A) between two TE10 ports at 10 GHz.
Port 1 is driven by a voltage supply V through its own wave impedance Z, port
2 is closed by its wave impedance alone (a supply of voltage 0). With the
mode's voltage and current at a port, the incident wave at port 1 is V/2 and

    S11 = 1 - 2 Z I1 / V,   S21 = 2 Z I2 / V   (up to the sign of I2).

Checks:
- 10 hexahedra per guide wavelength along the guide, 6 x 3 across:
  |S21| > 0.99 and |S11| < 0.02; the guide is lossless, so the supply's power
  leaves through the two ports: |S11|^2 + |S21|^2 = 1;
- a travelling wave stores as much electric as magnetic energy; the listings
  of the instantaneous energies at 0 and 90 degrees average to the one-cycle
  averages of the AVERAGE run;
- the phase of S21 tends to -beta L and the energy velocity (port power over
  the energy per unit length) to the group velocity c^2 beta / omega: both
  errors shrink about four times when the mesh is halved (second order);
- at 5 GHz, below the cut-off, the ports are inductances that match the
  evanescent mode: the supply current is V / (2 j w Lp) and the mode's current
  decays as exp(-alpha z) (second order again)."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

A, B, L, F = 0.02286, 0.01016, 0.08, 10.0e9
C0 = 299792458.0
W = 2.0 * math.pi * F
BETA = math.sqrt((W / C0) ** 2 - (math.pi / A) ** 2)
Z = qvlib.MU0 * W / BETA


def guide_bdf(path, nx, ny, nz, L=L):
    """Hexahedra of the guide x in [-a/2, a/2], y in [-b/2, b/2], z in
    [0, L]; quadrilaterals of surface property 5 on z = 0 and 6 on z = L,
    each facing out of the guide."""
    nid = lambda i, j, k: 1 + i + (nx + 1) * (j + (ny + 1) * k)
    out = ["$ straight guide\n"]
    for k in range(nz + 1):
        for j in range(ny + 1):
            for i in range(nx + 1):
                out.append("GRID,%d,0,%.17g,%.17g,%.17g\n" % (nid(i, j, k), -A / 2 + A * i / nx, -B / 2 + B * j / ny,
                                                             L * k / nz))
    e = 0
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                e += 1
                c = (nid(i, j, k), nid(i + 1, j, k), nid(i + 1, j + 1, k), nid(i, j + 1, k), nid(i, j, k + 1),
                     nid(i + 1, j, k + 1), nid(i + 1, j + 1, k + 1), nid(i, j + 1, k + 1))
                out.append("CHEXA,%d,1,%d,%d,%d,%d,%d,%d,+\n+,%d,%d\n" % ((e,) + c))
    for j in range(ny):
        for i in range(nx):
            e += 1
            out.append("CQUAD4,%d,5,%d,%d,%d,%d\n" % (e, nid(i, j, 0), nid(i, j + 1, 0), nid(i + 1, j + 1, 0),
                                                     nid(i + 1, j, 0)))
            e += 1
            out.append("CQUAD4,%d,6,%d,%d,%d,%d\n" % (e, nid(i, j, nz), nid(i + 1, j, nz), nid(i + 1, j + 1, nz),
                                                     nid(i, j + 1, nz)))
    out.append("ENDDATA\n")
    open(path, "w").write("".join(out))


def guide_input(average=0, F=F, L=L):
    mode = "* TE(0), TM(1)*    A    *    B   *     M    *     N   *\n0 %r %r 1 0\n" % (A, B)
    port = "*WGMODE  *SERIES_NO * SURFACE_MAT_ID * COORD_ID * TYPE * MATCHING *\nWGMODE %d %d 0 1 1\n"
    source = (port % (1, 5) + mode + port % (2, 6) + mode +
              "CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
              "REGION_PARALLEL *\n2 2 0 2 2 1 0\n* SERIES_IDS *\n1 2\n"
              "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 1 0.0\n2 1 0 0.0\nEND\n")
    t = qvlib.control_input(materials=[(1, 0, 0, 1.0)], source=source, magnetic=0, energy=1, iccg_conv=1.0e-10,
                            div_iterations=20000, ht0_planes=[(0, 0, 1, 0), (0, 0, 1, L)])
    t = t.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 0 1 0 0 0 0 1\n", 1)   # air with EPS 1
    t = t.replace("1e-10 1.0 100 20000", "1e-10 1.3 100 20000", 1)      # a shifted factorisation
    t = t.replace("* MAT_POINTS *\n3 7 0\n", "* MAT_POINTS *\n3 7 1\n", 1)  # energies by the Gauss rule
    t = qvlib.ac_input(t, F, average=average, print_heat=0)
    return t.replace("* STEADY_CURRENT *\n0 0 1 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 4 0 0 0 0 0\n", 1)


def supply_currents(rundir):
    """The complex supply currents from the listings at phase 0 and 90 deg."""
    tables = open(os.path.join(rundir, "output")).read().split("***  Power Sources")[1:]
    if len(tables) != 2:
        qvlib.fail("%s: %d power-source listings, expected 2" % (rundir, len(tables)))
    rows = [[l.split() for l in t.split("\n")[2:4]] for t in tables]
    return [complex(float(rows[0][k][1]), -float(rows[1][k][1])) for k in range(2)]


def energies(doc, name):
    """The total magnetic and electric energy of each listing in output.json."""
    try:
        return [[row[0] for row in doc[key]["ENERGY"]["TOTAL"]] for key in ("MAGNETIC_ENERGY", "ELECTRIC_ENERGY")]
    except (KeyError, IndexError, TypeError) as e:
        qvlib.fail("%s: no energy listing in output.json (%s)" % (name, e))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    text = guide_input()
    results = []
    for name, cells in (("coarse", (6, 3, 20)), ("fine", (12, 6, 40))):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(work, name + ".bdf")
        guide_bdf(mesh, *cells)
        doc = qvlib.run(exe, rundir, text, mesh)
        I1, I2 = supply_currents(rundir)
        s11, s21 = 1.0 - 2.0 * Z * I1, 2.0 * Z * I2
        # The listings at 0 and 90 degrees: their mean is the one-cycle average.
        magnetic, electric = energies(doc, name)
        if len(magnetic) != 2 or len(electric) != 2:
            qvlib.fail("%s: energy listings %s %s, expected one per phase" % (name, magnetic, electric))
        wm, we = sum(magnetic) / 2.0, sum(electric) / 2.0
        if name == "coarse":
            average = qvlib.run(exe, os.path.join(work, "average"), guide_input(average=1), mesh)
            wm_av, we_av = (e[0] for e in energies(average, "average"))
            print("one-cycle average energies: magnetic %.9e J, electric %.9e J; mean of the phases %.9e J, %.9e J"
                  % (wm_av, we_av, wm, we))
            if abs(wm_av / wm - 1.0) > 1e-8 or abs(we_av / we - 1.0) > 1e-8:
                qvlib.fail("the one-cycle average energies are not the mean of the quadrature phases")
        phase = abs(math.remainder(math.atan2(s21.imag, s21.real) + BETA * L, 2.0 * math.pi))
        velocity = 0.5 * Z * abs(I2) ** 2 / ((wm + we) / L) / (C0 * C0 * BETA / W) - 1.0
        print("%s mesh %s: |S11| %.5f |S21| %.6f, |S11|^2+|S21|^2 %.7f, We/Wm %.5f, phase error of S21 %.4f rad, "
              "energy velocity / group velocity - 1 = %.4f" % (name, cells, abs(s11), abs(s21),
                                                               abs(s11) ** 2 + abs(s21) ** 2, we / wm, phase, velocity))
        if abs(abs(s11) ** 2 + abs(s21) ** 2 - 1.0) > 1e-4:
            qvlib.fail("%s: the ports do not carry away the supplied power" % name)
        if abs(we / wm - 1.0) > 0.01:
            qvlib.fail("%s: electric and magnetic energy of the travelling wave differ" % name)
        results.append((abs(s11), abs(s21), phase, abs(velocity)))
    s11, s21 = results[0][:2]
    if not (s21 > 0.99 and s11 < 0.02):
        qvlib.fail("coarse mesh: |S11| %.4f, |S21| %.4f" % (s11, s21))
    for k, what in ((2, "phase of S21"), (3, "energy velocity")):
        if not results[1][k] < results[0][k] / 3.0:
            qvlib.fail("the %s does not converge at second order: %.4g then %.4g" % (what, results[0][k],
                                                                                    results[1][k]))
    # Below cut-off the ports are inductances mu0 / alpha, which match the
    # evanescent mode: the supply sees V / (2 j w Lp), and the mode's current
    # decays as exp(-alpha z) along a guide of 20 mm.
    f, length = 5.0e9, 0.02
    w = 2.0 * math.pi * f
    alpha = math.sqrt((math.pi / A) ** 2 - (w / C0) ** 2)
    errors = []
    for name, cells in (("evanescent_coarse", (6, 3, 5)), ("evanescent_fine", (12, 6, 10))):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        mesh = os.path.join(work, name + ".bdf")
        guide_bdf(mesh, *cells, L=length)
        qvlib.run(exe, rundir, guide_input(F=f, L=length), mesh)
        I1, I2 = supply_currents(rundir)
        decay = abs(I2 / I1) / math.exp(-alpha * length) - 1.0
        supply = abs(I1 / (1.0 / (2j * w * qvlib.MU0 / alpha)) - 1.0)
        print("%s mesh %s at %g GHz: |I2/I1| / exp(-alpha L) - 1 = %.4f, I1 / (V / (2 j w Lp)) - 1 = %.4f"
              % (name, cells, f / 1e9, decay, supply))
        errors.append((abs(decay), supply))
    if not errors[1][0] < errors[0][0] / 3.0 or errors[1][0] > 0.03 or errors[1][1] > 0.01:
        qvlib.fail("the evanescent mode is not matched or does not decay as exp(-alpha z): %s" % errors)
    print("waveguide ports: passed")


qvlib.main(body)
