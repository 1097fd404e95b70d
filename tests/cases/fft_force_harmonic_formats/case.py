"""The force harmonics (POST_FFT -1) of ../motion_plunger_reduced_air (the
block at rest, the coil on a transient circuit whose current rises over the
window; that case checks the harmonics against the transform of the steps'
forces) with the nodal forces written per order (post FORCE_NODAL 1, element
and node sets) in the native format (POST_DATA_FILE 2) and in the DUDIV (4),
CADAS (6) and HyperView (9) formats: every format's file of order k holds,
phase by phase, the element and node forces of the native "force<k>", to the
6 digits the DUDIV and CADAS rows keep. DUDIV writes them in "force<k>"
(index records 95 and 93 closing each phase), CADAS and HyperView in
"post.cad<k>" and "post.hwascii<k>". The power spectra (AVERAGE 1) of CADAS
and HyperView, one step per order in "post.cad" and "post.hwascii" (one
scalar column, HyperView naming no vector), hold those of the native
"force"."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

reduced = qvlib.sibling_case("motion_plunger_reduced_air", "motion_plunger_reduced_air")
plunger = reduced.plunger
N, FIRST, DT = 8, 2, 0.002


def harmonics_input(post_format, average=0):
    text = reduced.wide(plunger.base_input(os.path.join(HERE, "..", "motion_plunger_circuit")))
    still = plunger.still(text, 0.0, reduced.CURRENT)
    still = qvlib.swap(still, "\n1 0 0 0 0 0 0 0\n", "\n0 0 0 1 0 0 0 0\n")
    still = qvlib.swap(still, "\n1 0.0 0.02 1 0 0 0 0 0 0\n", "\n%d 0.0 %r 1 0 0 0 0 0 0\n" % (N + 1, DT))
    still = qvlib.swap(still, "\n1 0 1 0.0\nEND", "\n1 1 1 0.0\nEND")
    still = qvlib.swap(still, "\n%r 0 0 0 0 0 0\n" % reduced.CURRENT, "\n%r 0 0 0 0 0 0\n" % plunger.V)
    t = qvlib.swap(still, "\n1 1 1 0 0 0 0\n", "\n%d %d %d 1 0 0 0\n" % (FIRST, FIRST + N - 1, N))
    t = qvlib.swap(t, "* POST_COORDINATE * COIL_OPTION * POST_FFT *\n2 1 1 0 0 1 0 0 0 0\n",
                   "* POST_COORDINATE * COIL_OPTION * POST_FFT *\n%d 1 1 0 %d 1 0 0 0 -1\n"
                   "* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 0\n" % (post_format, average, 1.0 / (N * DT)) +
                   ("" if average else "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n0 90 90\n"))
    return qvlib.with_card(t, "* MESH * CURRENT * MAGNETIC", "1 0 0 0 1 0 0 0 0 0 0 0")


def native(path):
    steps, rows = [], None
    for line in open(path):
        s = line.split()
        if line.startswith("STEP"):
            steps.append({"E": {}, "N": {}})
        elif line.startswith("EVAL") or line.startswith("STRE"):
            rows = steps[-1]["E" if line.startswith("EVAL") else "N"]
        elif s == ["-1"]:
            rows = None
        elif rows is not None and len(s) == 5:
            rows[int(s[0])] = [float(v) for v in s[1:4]]
    return steps


def dudiv(path):
    steps, rows = [], None
    for line in open(path):
        s = line.split()
        if s[:1] in (["95"], ["93"]) and ("-E-" in line or "-N-" in line):
            if "-E-" in line:
                steps.append({"E": {}, "N": {}})
            rows, width = steps[-1]["E" if "-E-" in line else "N"], 5 if "-E-" in line else 4
        elif s == ["-1"]:
            rows = None
        elif rows is not None and len(s) == width:
            rows[int(s[0])] = [float(v) for v in s[-3:]]
    return steps


def cadas(path):
    steps, comp, kind = [], None, None
    for line in open(path):
        s = line.split()
        if len(s) == 5 and s[2] == "0" and s[3] == "2":
            steps.append({"E": {}, "N": {}})
            comp = None
        elif s and s[0] in ("NFOR-X", "NFOR-Y", "NFOR-Z"):
            comp, kind = ("NFOR-X", "NFOR-Y", "NFOR-Z").index(s[0]), "E" if s[1] == "11" else "N"
        elif not s or s[0][0].isalpha() or s == ["!"]:
            comp = None
        elif comp is not None:
            for k in range(0, len(s), 2):
                steps[-1][kind].setdefault(int(s[k]), [0.0, 0.0, 0.0])[comp] = float(s[k + 1])
    return steps


def hyperview(path):
    steps, rows, binding = [], None, None
    for line in open(path):
        s = line.split()
        if line.startswith("$BINDING"):
            binding = "E" if "ELEMENT" in line else "N"
        elif line.startswith("$TIME"):
            if binding == "E":
                steps.append({"E": {}, "N": {}})
            rows = steps[-1][binding]
        elif line.startswith("$"):
            rows = None
        elif rows is not None and len(s) == 5:
            rows[int(s[0])] = [float(v) for v in s[1:4]]
    return steps


def body():
    exe, work = sys.argv[1], sys.argv[2]
    plunger.material = reduced.reduced_air
    dirs = {f: plunger.run(exe, work, "format%d" % f, harmonics_input(f)) for f in (2, 4, 6, 9)}
    orders = range(N // 2)
    ref = {k: native(os.path.join(dirs[2], "force%d" % k)) for k in orders}
    top = max(abs(v) for k in orders for st in ref[k] for kind in st.values() for r in kind.values() for v in r)
    if top == 0.0:
        qvlib.fail("the native force files hold no force")
    for name, reader, base in (("DUDIV", dudiv, (4, "force%d")), ("CADAS", cadas, (6, "post.cad%d")),
                               ("HyperView", hyperview, (9, "post.hwascii%d"))):
        worst, rows = 0.0, 0
        for k in orders:
            got = reader(os.path.join(dirs[base[0]], base[1] % k))
            if len(got) != len(ref[k]) or not got:
                qvlib.fail("%s order %d: %d phases, the native file %d" % (name, k, len(got), len(ref[k])))
            for a, b in zip(ref[k], got):
                for kind in ("E", "N"):
                    if set(a[kind]) != set(b[kind]) or not a[kind]:
                        qvlib.fail("%s order %d: %d %s rows, the native file %d"
                                   % (name, k, len(b[kind]), kind, len(a[kind])))
                    rows += len(a[kind])
                    worst = max(worst, max(abs(x - y) for e in a[kind] for x, y in zip(a[kind][e], b[kind][e])))
        print("%s: %d element and node rows of %d orders, largest difference from the native files %.2e N of %.2e N"
              % (name, rows, len(orders), worst, top))
        if worst > 1e-5 * top:
            qvlib.fail("%s: the force harmonics differ from the native files by %.3e" % (name, worst))
    # The power spectra (AVERAGE 1): one magnitude per element and node and
    # order, in "force" and in the one file of CADAS and HyperView.
    spectra = {f: plunger.run(exe, work, "spectra%d" % f, harmonics_input(f, 1)) for f in (2, 6, 9)}

    def one_column(steps):
        return [{kind: {e: v[0] for e, v in st[kind].items()} for kind in st} for st in steps]

    def native_spectra(path):
        steps, rows = [], None
        for line in open(path):
            s = line.split()
            if line.startswith("STEP"):
                steps.append({"E": {}, "N": {}})
            elif line.startswith("EVAL") or line.startswith("STRE"):
                rows = steps[-1]["E" if line.startswith("EVAL") else "N"]
            elif s == ["-1"]:
                rows = None
            elif rows is not None and len(s) == 2:
                rows[int(s[0])] = float(s[1])
        return steps

    def hyperview_spectra(path):
        steps, rows, binding = [], None, None
        for line in open(path):
            s = line.split()
            if line.startswith("$BINDING"):
                binding = "E" if "ELEMENT" in line else "N"
            elif line.startswith("$TIME"):
                if binding == "E":
                    steps.append({"E": {}, "N": {}})
                rows = steps[-1][binding]
            elif line.startswith("$RESULT_TYPE") and "(v)" in line:
                qvlib.fail("a HyperView spectrum block names a vector: %s" % line.strip())
            elif line.startswith("$"):
                rows = None
            elif rows is not None and len(s) == 2:
                rows[int(s[0])] = float(s[1])
        return steps

    ref = native_spectra(os.path.join(spectra[2], "force"))
    top = max(v for st in ref for kind in st.values() for v in kind.values())
    for name, got in (("CADAS", one_column(cadas(os.path.join(spectra[6], "post.cad")))),
                      ("HyperView", hyperview_spectra(os.path.join(spectra[9], "post.hwascii")))):
        if len(got) != len(ref) or len(ref) != N // 2:
            qvlib.fail("%s spectra: %d orders, the native file %d" % (name, len(got), len(ref)))
        worst = 0.0
        for a, b in zip(ref, got):
            for kind in ("E", "N"):
                if set(a[kind]) != set(b[kind]) or not a[kind]:
                    qvlib.fail("%s spectra: %d %s rows, the native file %d" % (name, len(b[kind]), kind, len(a[kind])))
                worst = max(worst, max(abs(a[kind][e] - b[kind][e]) for e in a[kind]))
        print("%s force spectra: %d orders, largest difference from the native file %.2e N of %.2e N"
              % (name, len(got), worst, top))
        if worst > 1e-5 * top:
            qvlib.fail("%s force spectra differ by %.3e" % (name, worst))
    print("force harmonics in the DUDIV, CADAS and HyperView formats: passed")


if __name__ == "__main__":
    qvlib.main(body)
