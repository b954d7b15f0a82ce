#pragma once

// Names the host's time zone in TZ once, when TZ is unset, as the very zone the C library would
// take: with TZ unset it looks at /etc/localtime again on every mktime, a stat for each file an
// extract restores a date for, where a zone named in TZ is read once. TZ set, even empty, is left
// as the user set it. Call it first thing in main, before any thread starts.
void pinLocalTimeZone();
