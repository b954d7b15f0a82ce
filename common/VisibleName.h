#pragma once

#include <string>

// The one rule for showing text that comes from outside (a name, label or path read from a
// volume or from the host) on a terminal or in a pane. A control character could move the
// cursor, recolour or retitle a terminal (ESC, OSC), break a line in two (CR, LF) or end a C
// string early (NUL); a bidirectional control (U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069) makes "txt.exe" read as "exe.txt". Each C0, DEL and C1 character and each of these
// becomes U+FFFD. Everything else, UTF-8 or host bytes that are not UTF-8, stays as it is.
std::string visibleName(const std::string &text);

// A name as the extract makes it on the host: the control characters (C0, DEL, C1) become U+FFFD,
// so no file name holds a line break or an escape; bidirectional marks are part of the name and
// stay, since only what shows the name must not obey them.
std::string withoutControls(const std::string &name);
