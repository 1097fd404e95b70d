// Stop of a section reader whose subsystem is not part of this build: the
// reader accepts the empty form of its section and stops on anything else.
#pragma once

// "**** <section>: <what> is not available in this build. ****" on standard
// error and the check file, then EXIT(1).
[[noreturn]] void section_not_available(const char *section, const char *what);
