#include "LocalTimeZone.h"

#include <cstdlib>
#include <ctime>

void pinLocalTimeZone()
{
    if (std::getenv("TZ") != nullptr)
        return;
    // The C library's own default: with TZ unset it reads this file, or takes UTC when it is
    // missing, and so it does for this name.
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}
