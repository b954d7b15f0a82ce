#pragma once

#include <QString>

// The whole application's style sheet: the dark style sheet as its makers ship it, then the
// program's own rules, which come later and so win over it. Throws std::runtime_error when a
// part cannot be read.
QString applicationStyleSheet();
