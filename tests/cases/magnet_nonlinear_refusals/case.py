"""Nonlinear magnets (MAGNET INPUT_TYPE 4) that the run cannot carry stop
when the control input is read, each with the message that names the card
and the reason, before any mesh is read:
- parameter card INPUT_TYPE 1 (element cards ELEM_ID COERCIVITY) and 2 (no
  card): no magnetization direction; the card error names the parameter
  card;
- an AC run with the magnet's TIME_ID the constant 1 or a sinusoid: the
  magnet's message, not that of the constant's phasor.
The same magnet with its direction card (INPUT_TYPE 0) in the static run
passes the control input and stops only for want of the mesh file, which
this case does not give."""
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

MU_R = 1.05
CURVES = ("0 0 0 1 0\n* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n1 4 0\n"
          "-1e6 -0.3\n-6e5 0\n-5e5 0.54\n0 1.2\n")
# Time function 1: a unit sinusoid of period 4 s; 2: the constant 1.
TIME = ("* NO_DATA *\n2 0\n* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 4.0 0\n"
        "* TIME_ID * OPTION *\n2 0\n*   C0 .. C6   *\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")


def source(input_type, time_id=2, direction="* COORD_ID * MX(MR) * MY(MT) * MZ *\n0 0 0 1\n"):
    return (qvlib.coil_source([qvlib.unif(0.0, 0.0, 0.3)], potential=1) +
            "* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\nMAGNET 2 %d 1 4\n"
            "* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU * INPUT_TYPE *\n1 1 1 %r %d\n" % (time_id, MU_R, input_type) +
            direction)


def control(src, ac=False):
    text = qvlib.control_input(materials=[(1, 0, 0, MU_R), (2, 1, 0, 1.0)], source=src, nonlinear=1, curves=CURVES)
    text = qvlib.swap(text, text[text.index("* NO_DATA *\n1 0\n"):text.index("* NO_CURVES *")], TIME)
    if ac:
        text = qvlib.swap(text, "* STEADY_CURRENT *\n1 0 0 0 0 1 0 0\n", "* STEADY_CURRENT *\n0 0 1 0 0 1 0 0\n")
        text = qvlib.swap(text, "1 0.0 1.0 1 0 0 0 0 0 0\n", "")
        text = qvlib.swap(text, "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK "
                          "* TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n",
                          "* FREQUENCY *\n0.25 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0.0 90.0 90.0\n")
        text = qvlib.swap(text, "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * "
                          "ALL_STEP_OUTPUT * CONT *\n1 1 1 0 0 0 0\n", "")
    return text


COERCIVITIES = "1 -9.5e5\n2 -9.5e5\n"
DIRECTION_MESSAGE = "it gives no magnetization direction, which the magnet needs"
AC_MESSAGE = "MAGNET series ID 2: a nonlinear magnet (INPUT_TYPE 4) in an AC run (AC 1) is not defined"
VARIANTS = [
    # name, control input, texts that standard error holds
    ("element coercivities", control(source(1, direction=COERCIVITIES)),
     ["INPUT_TYPE 1 of the nonlinear magnet of MAT_ID 1 is not defined (element cards ELEM_ID COERCIVITY", DIRECTION_MESSAGE,
      "Give the direction with INPUT_TYPE 0", "Error in card No."]),
    ("INPUT_TYPE 2", control(source(2, direction="")),
     ["INPUT_TYPE 2 of the nonlinear magnet of MAT_ID 1 is not defined (no magnetization card follows)", DIRECTION_MESSAGE]),
    ("AC, constant 1", control(source(0, time_id=2), ac=True), [AC_MESSAGE, "Solve the magnet in a static"]),
    ("AC, sinusoid", control(source(0, time_id=1), ac=True), [AC_MESSAGE]),
]


def run(exe, rundir, text):
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    r = subprocess.run([exe, "-d", rundir + "/"], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                       timeout=300)
    check = os.path.join(rundir, "check")
    return r.returncode, r.stderr, open(check, errors="replace").read() if os.path.exists(check) else ""


def body():
    exe, work = sys.argv[1], sys.argv[2]
    for name, text, wanted in VARIANTS:
        status, err, check = run(exe, os.path.join(work, name.replace(" ", "_").replace(",", "")), text)
        if status != 1:
            qvlib.fail("%s: exit status %d, not 1\n%s" % (name, status, err[-2000:]))
        for w in wanted:
            if w not in err:
                qvlib.fail("%s: standard error lacks %r\n%s" % (name, w, err[-2000:]))
        if wanted[0] not in check:
            qvlib.fail("%s: the check file lacks %r" % (name, wanted[0]))
        if "pre_geom" in err or "pre_geom" in check:
            qvlib.fail("%s: the run reached the mesh before it stopped" % name)
        print("%s: refused at input" % name)
    # The direction card passes the control input: the static run goes on to
    # the mesh, which is not there.
    status, err, check = run(exe, os.path.join(work, "direction"), control(source(0)))
    if status == 0 or "pre_geom" not in err + check or DIRECTION_MESSAGE in err:
        qvlib.fail("the magnet with its direction card: status %d\n%s" % (status, err[-2000:]))
    print("nonlinear magnet refusals: passed")


qvlib.main(body)
