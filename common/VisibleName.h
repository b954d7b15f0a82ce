#pragma once

#include <string>

// A name with control characters in it could move the cursor or recolour a terminal (ESC),
// break a line in two, or end a C string early (NUL); each such character (C0, DEL and C1)
// becomes U+FFFD. Ordinary names, UTF-8 or host bytes, stay as they are.
std::string visibleName(const std::string &name);
