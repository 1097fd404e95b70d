// Stop of a reader or writer whose service a floor above installs.
#pragma once

// A service that every run installs before it reads the control input (the
// sliding faces' card readers and mesh-file section) found missing:
// "*** Internal error: <section>: <what> was not installed ..." on standard
// error and the check file, then EXIT(1). Only programs linked without the
// floor that installs it (the unit tests of the lower floors) meet it.
[[noreturn]] void service_not_installed(const char *section, const char *what);
