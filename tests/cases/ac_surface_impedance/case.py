"""The slab of ../ac_slab_skin_effect at d/delta = 20, with its interior left
out of the mesh: its two faces are impedance boundaries (triangles of a
linear impedance surface material, sigma = 1e6 S/m, mu_r = 1). Air next to
each face is a total-potential layer, the outer air the reduced-potential
region of a UNIF source giving H0 = 1 A/m (peak) along z. The one-cycle
average loss of the impedance surfaces must be H0^2 / (2 sigma delta) per
face within 3 %, and the field next to each face H0 (the column is one
dimensional). The same triangles in the other vertex order lie on no
boundary face as the impedance boundary needs them: the run must stop,
naming them, instead of treating the faces as perfect conductors."""
import math
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, D, AIR, RATIO = 1.0e6, 0.01, 0.005, 20.0
TOL = 0.03


def body():
    exe, work = sys.argv[1], sys.argv[2]
    delta = D / RATIO
    w = 2.0 / (qvlib.MU0 * SIGMA * delta ** 2)
    h = delta
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2, -D / 2, D / 2, D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "faces.bdf")
    # Triangles with normals out of the air, into the conductor left out.
    qvlib.layered_bdf(mesh, xs, [2, 1, None, 1, 2], h, surfaces=[(2, 3, -1), (3, 3, 1)])
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0).replace(" 0\n", " 1\n")  # A = (0, B x, 0)
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                               source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                               iccg_conv=1.0e-10, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                               ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR),
                                           (1, 0, 0, D / 2 + AIR)])
    text = text.replace("* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 0\n",
                        "* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n2 0 1\n", 1)
    text = text.replace("2 1 0 0 1 0 0 0 0 0\n", "2 1 0 0 1 0 0 0 0 0\n"
                        "* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n3 1 %r 1 0 0\n" % SIGMA, 1)
    rundir = os.path.join(work, "run")
    doc = qvlib.run(exe, rundir, qvlib.ac_input(text, w / (2 * math.pi)), mesh)
    heat = doc.get("HEAT", {}).get("IMPEDANCE")
    if heat is None:
        qvlib.fail("output.json has no HEAT IMPEDANCE entry: %s" % doc)
    per_face = heat["TOTAL"][0] / (2 * h * h)
    expected = 1.0 / (2 * SIGMA * delta)
    err = abs(per_face - expected) / expected
    print("impedance loss per face area %.6e W/m2, H0^2/(2 sigma delta) %.6e W/m2, error %.3f %%"
          % (per_face, expected, 100 * err))
    if err > TOL:
        qvlib.fail("impedance loss %.3f %% off" % (100 * err))
    if "JOULE" in doc.get("HEAT", {}) and doc["HEAT"]["JOULE"]["TOTAL"][0] != 0.0:
        qvlib.fail("the air carries Joule heat: %s" % doc["HEAT"]["JOULE"])
    flipped = os.path.join(work, "flipped.bdf")
    qvlib.layered_bdf(flipped, xs, [2, 1, None, 1, 2], h, surfaces=[(2, 3, 1), (3, 3, -1)])
    bad = os.path.join(work, "flipped")
    os.makedirs(bad, exist_ok=True)
    with open(os.path.join(bad, "input"), "w") as f:
        f.write(qvlib.ac_input(text, w / (2 * math.pi)))
    with open(flipped) as src, open(os.path.join(bad, "pre_geom.bdf"), "w") as dst:
        dst.write(src.read())
    r = subprocess.run([exe, "-d", bad + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL)
    if r.returncode == 0 or "impedance surface elements lie on no boundary face" not in r.stderr:
        qvlib.fail("flipped impedance triangles: status %d, stderr %s" % (r.returncode, r.stderr[-500:]))
    print("AC surface impedance: passed")


qvlib.main(body)
