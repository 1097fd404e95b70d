"""Sources, regions and requests whose result would otherwise be quietly
empty or wrong. Each variant is one run directory; the outcome is one of:

refused  the run stops (status 1) with the text on standard error, in
         "check" and in the ERROR record of "output.json", before any
         element matrix is made ("element_h_matrices" and "mesh_data" are
         not written, pre-processing is not completed);
stopped  as refused, but the fault shows only when the steps run, so the
         run may have made its matrices;
warned   the run completes (status 0) and the text is a warning on standard
         error, in "check" and in the "WARNINGS" list of "output.json";
runs     the run completes (status 0) without any warning.
"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "node_potential_lib"))
import npcase as q

exe, work = sys.argv[1], sys.argv[2]
LOOP = os.path.join(HERE, "..", "loop_coil")
failures = []


def after(header, value):
    """Replaces the data line after the card whose header starts with `header`."""
    def edit(lines):
        for i, line in enumerate(lines):
            if line.startswith(header):
                lines[i + 1] = value
                return lines
        raise AssertionError("no card " + header)
    return edit


def line(old, new):
    """Replaces the line `old` (exactly) by `new` (may hold several lines)."""
    def edit(lines):
        assert old in lines, old
        return [new if l == old else l for l in lines]
    return edit


def drop_coil(lines):
    """Leaves the SOURCE section empty: the COIL card, its LOOP and its END go."""
    i = lines.index("COIL 1 1 1 0 0 1 0")
    assert lines[i + 1].startswith("LOOP") and lines[i + 2] == "END", lines[i:i + 3]
    return lines[:i] + lines[i + 3:]


def loop_coil(name, *edits):
    d = os.path.join(work, name) + "/"
    os.makedirs(d, exist_ok=True)
    shutil.copy(os.path.join(LOOP, "pre_geom"), d)
    lines = open(os.path.join(LOOP, "input")).read().split("\n")
    for e in edits:
        lines = e(lines)
    with open(d + "input", "w") as f:
        f.write("\n".join(lines))
    return d


def run(d):
    with open(d + ".stdout", "w") as out, open(d + ".stderr", "w") as err:
        return subprocess.call([exe, "-d", d], stdout=out, stderr=err, stdin=subprocess.DEVNULL, timeout=600)


def read(path):
    return open(path, errors="replace").read() if os.path.exists(path) else ""


def outcome(name, d, expected, text):
    status = run(d)
    err, check = read(d + ".stderr"), read(d + "check")
    try:
        doc = json.loads(read(d + "output.json"))
    except ValueError:
        doc = None
    problems = []
    if doc is None:
        problems.append("output.json is not valid JSON")
        doc = {}
    if expected in ("refused", "stopped"):
        if status != 1:
            problems.append("status %d" % status)
        for where, body in (("stderr", err), ("check", check), ("output.json", doc.get("ERROR", {}).get("MESSAGE", ""))):
            if text not in body:
                problems.append("no \"%s\" in %s" % (text, where))
        if expected == "refused":
            for f in ("element_h_matrices", "mesh_data"):
                if os.path.exists(d + f):
                    problems.append("%s written" % f)
            if "Pre_processing is completed" in check:
                problems.append("pre-processing completed")
    else:
        if status != 0:
            problems.append("status %d: %s" % (status, err[-2000:]))
        if "Post_processing is completed" not in check:
            problems.append("the run did not complete")
        # Transient variants switch their sources on at the start: the warning
        # that the start is out of balance below THETA 1 is right for them.
        start = "Warning: the run starts from the field 0 with sources on"
        warnings = [w for w in doc.get("WARNINGS", []) if start not in w]
        err_other = "\n".join(line for line in err.splitlines() if start not in line)
        if expected == "warned":
            for where, body in (("stderr", err), ("check", check), ("output.json", "\n".join(warnings))):
                if text not in body:
                    problems.append("no warning \"%s\" in %s" % (text, where))
        elif "Warning" in err_other or warnings:
            problems.append("a warning: %s %s" % (err[-2000:], warnings))
    if problems:
        failures.append("%s: %s" % (name, "; ".join(problems)))


# ---- magnetic runs: the LOOP coil of ../loop_coil ---------------------------
TRANSIENT = after("* STATIC * STEP", "0 0 0 1 0 0 0 0")
total_air = line("2 1 0 0 1 0 0 0 0 0", "2 0 0 0 1 0 0 0 0 0")
magnetic = [
    # A COIL with TIME_ID 0 outside any circuit carries no current; here it
    # is the only source, so nothing drives the field.
    ("coil_time_id_0", [line("COIL 1 1 1 0 0 1 0", "COIL 1 0 1 0 0 1 0")], "warned",
     "COIL series 1 has TIME_ID 0 and no CIRCUIT or NETWORK drives it"),
    ("coil_time_id_0_no_source", [line("COIL 1 1 1 0 0 1 0", "COIL 1 0 1 0 0 1 0")], "warned",
     "no source drives the field of this run"),
    # IN_ROTOR without a sliding rotor changes nothing; a POTENTIAL above 3
    # falls on the region of its two lowest bits.
    ("coil_in_rotor_without_rotor", [line("COIL 1 1 1 0 0 1 0", "COIL 1 1 1 0 1 1 0")], "warned",
     "COIL series 1 has IN_ROTOR 1, but this run has no sliding rotor"),
    ("coil_potential_above_3", [line("COIL 1 1 1 0 0 1 0", "COIL 1 1 1 0 0 5 0")], "warned",
     "COIL series 1: POTENTIAL 5 is taken modulo 4, as reduced-potential region 1"),
    # A time function that overflows at the step's time (e^(-t/TEXP) at
    # t = -1 s with TEXP 1 ms) stops the run naming the source and function.
    ("time_function_overflow",
     [after("* NO_STEPS", "1 -2.0 1.0 1 0 0 0 0 0 0"), line("1 0 0 0 0 0 0", "0 0 1 0 0 0 0"),
      line("0 0 0", "1e-3 0 0")],
     "stopped", "COIL series 1: its time function (TIME_ID 1) is inf at time"),
    # An AC run whose iron has loss coefficients but no complex permeability:
    # its AC iron loss would show as 0 W without a word.
    ("ac_iron_loss_coefficients",
     [after("* STATIC * STEP", "0 0 1 0 0 0 0 0"), after("* NO_STEPS", "50 0 0 0"),
      after("* INITIAL_STEP * LAST_STEP", "0 180 30"), after("* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "0 0 1 2"),
      line("1 0 0 0 0 0 0", "0 0 0 0 1 0 0"), line("0 0 0", "0 0.02 0"),
      line("1 0 0 0 1 0 0 0 0 0", "1 0 0 0 1000 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n0 7650 1e-4 0.02")],
     "warned", "material 1: the loss coefficients of its IRON_LOSS card are not used in an AC run"),
    # An empty SOURCE section (the air as total-potential region: no
    # reduced-potential region without its coil).
    ("empty_source", [drop_coil, total_air],
     "warned", "the SOURCE section has no source"),
    # A reduced-potential region that no COIL names.
    ("region_without_coil", [line("1 0 0 0 1 0 0 0 0 0", "1 2 0 0 1 0 0 0 0 0")], "refused",
     "Material 1 (element 284) lies in reduced-potential region 2 (its POTENTIAL), but no COIL source names that "
     "region"),
    ("region_without_coil_reduced_form",
     [after("* POTENTIAL * NODAL", "1 0 0 0"), line("1 0 0 0 1 0 0 0 0 0", "1 2 0 0 1 0 0 0 0 0")], "refused",
     "lies in reduced-potential region 2 (its POTENTIAL), but no COIL source names that region"),
    # The loop inside the total-potential box (material 1).
    ("coil_in_total_region", [line("LOOP 1000 0.3 -0.5 0 0", "LOOP 1000 0.1 0.25 0 0")], "refused",
     "COIL 1: its conductor lies inside the total-potential region (material 1 at"),
    ("coil_in_total_region_reduced_form",
     [after("* POTENTIAL * NODAL", "1 0 0 0"), line("LOOP 1000 0.3 -0.5 0 0", "LOOP 1000 0.1 0.25 0 0")],
     "refused", "reduced-potential region 1: the current there would be missing from the field"),
    ("calc_ind_without_series", [after("* NODE_ORDER", "1 1 0 0 1 0 1 0")], "warned",
     "CALC_IND 1: no COIL source is a series of a CIRCUIT or NETWORK"),
    # One transient step with central differences (TIME_DIFF 0): nothing to
    # write. TIME_DIFF 1 writes the step.
    ("one_step_time_diff_0", [TRANSIENT], "refused",
     "this transient run has one step (NO_STEPS 1), so its post-processing would write no result"),
    ("one_step_time_diff_1", [TRANSIENT, after("* INITIAL_STEP * LAST_STEP", "1 1 1 1 0 0 0")], "runs", ""),
    ("two_steps_time_diff_0",
     [TRANSIENT, after("* NO_STEPS", "2 0.0 1.0 1 0 0 0 0 0 0"), after("* INITIAL_STEP * LAST_STEP", "1 1 1 0 0 0 0")],
     "runs", ""),
    ("nastran_field_file", [after("* POST_DATA_FILE", "3 1 1 0 0 0 0 0 0 0")], "warned",
     "POST_DATA_FILE 3 (NASTRAN bulk data) has no form for field results: the result files \"magnetic\" (MAGNETIC)"),
    ("nastran_mesh_only",
     [after("* POST_DATA_FILE", "3 1 1 0 0 0 0 0 0 0"), after("* MESH * CURRENT", "1 0 0 0 0 0 0 0 0 0 0 0")],
     "runs", ""),
    ("force_region_whole_mesh",
     [after("* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY",
            "0 2 0 0\n* NO_FORCE_REGIONS *\n1\n* NO_MAT_IDS *\n2\n* MAT_IDS *\n1 2")],
     "warned", "nodal-force region 1 holds every element of the mesh"),
    ("force_region_part",
     [after("* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY",
            "0 2 0 0\n* NO_FORCE_REGIONS *\n1\n* NO_MAT_IDS *\n1\n* MAT_IDS *\n1")],
     "runs", ""),
    # An ELMCUR series on a material that no element has: its load is zero.
    ("elmcur_without_elements",
     [line("2 0 0", "3 0 0"), line("2 1 0 0 1 0 0 0 0 0", "2 1 0 0 1 0 0 0 0 0\n3 0 0 0 1 0 0 0 0 0"),
      line("*END of SOURCE *", "ELMCUR 7 1 0 0\n3 1 2 100.0 0 0\n*END of SOURCE *")],
     "warned", "ELMCUR series 7 gives a current but its load is zero on every unknown"),
    ("base", [], "runs", ""),
]
for name, edits, expected, text in magnetic:
    outcome(name, loop_coil(name, *edits), expected, text)

# A restart of a run with a Jiles-Atherton core (material 1): its history
# starts again from zero. The first run stores the steps the restart reads.
JA = ("1 0 0 0 1 0 4 0 0 0\n* COORD_ID * MYUZ * DB_CAL *\n0 1000 0.01\n* MS * K * C * A * ALPHA *\n"
      "1.6e6 400 0.2 1100 1.6e-3\n1.6e6 400 0.2 1100 1.6e-3")
hysteresis = [after("* STATIC * STEP", "0 0 0 1 0 1 0 0"), after("* NO_STEPS", "2 0.0 1.0 1 0 0 0 0 0 0"),
              after("* INITIAL_STEP * LAST_STEP", "1 2 1 1 0 0 0"), line("1 0 0 0 1 0 0 0 0 0", JA)]
first = loop_coil("hysteresis_first", *hysteresis)
if run(first) != 0:
    failures.append("hysteresis_first: status != 0: %s" % read(first + ".stderr")[-2000:])
else:
    d = loop_coil("hysteresis_restart", *(hysteresis + [after("* INITIAL_STEP * DATA_TYPE", "1 0 0 0")]))
    shutil.copy(first + "solutions", d + "old_solutions")
    outcome("hysteresis_restart", d, "warned",
            "INITIAL_STEP 1 restarts from a stored step, but material 1 has a hysteresis law (Jiles-Atherton)")

# ---- electrostatic runs: the plate capacitor ---------------------------------
xs = [0.02 * i / 4 for i in range(5)]
ys = [0.01 * i / 2 for i in range(3)]
zs = [0.0, 0.0005, 0.001, 0.002, 0.003]
MATS = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", "1 4.0 0 0 0", "2 1.0 0 0 0"]
EPOT = "* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n"
electric = [
    ("plates", EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 2 0\n", "runs", ""),
    # The top electrode on a surface id the mesh does not have.
    ("electrode_without_surface", EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 13 1 2 0\n", "refused",
     "EPOTSUF series 2: the mesh has no surface element of surface 13"),
    # Two electrodes on one surface.
    ("electrodes_on_one_surface", EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 11 1 2 0\n", "refused",
     "EPOTSUF series 2: surface 11 is already the electrode of EPOTSUF series 1"),
    ("no_electrode", "", "warned", "this electrostatic run has no electrode or potential node with a time function"),
    # Both plates at TIME_ID 0: held at 0 V.
    ("electrodes_at_zero", EPOT + "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 0 0\n", "warned",
     "this electrostatic run has no electrode or potential node with a time function"),
]
for name, source, expected, text in electric:
    d = os.path.join(work, name) + "/"
    os.makedirs(d, exist_ok=True)
    q.box_mesh(d + "pre_geom", xs, ys, zs, lambda i, j, k: 1 if k < 2 else 2,
               [(11, 2, 0, lambda i, j, k: True), (12, 2, 4, lambda i, j, k: True)])
    with open(d + "input", "w") as f:
        f.write(q.control_input(2, MATS, source, functions=(1.0, 100.0)))
    outcome(name, d, expected, text)

if failures:
    sys.stderr.write("\n".join(failures) + "\n")
    sys.exit(1)
