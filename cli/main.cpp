// tarnwick-cli: the window's builders and scan for build pipelines, without a window or a worker.
#include "CommandLine.h"

#include "ConsoleLine.h"
#include "LocalTimeZone.h"

#include <csignal>

int main(int argc, char *argv[])
{
    // A write beyond `ulimit -f` then fails with "File too large" and takes the usual error path
    // (old image kept) instead of killing the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    console::divertToStandardError();
    pinLocalTimeZone();
    return cli::runCommandLine(argc, argv, TARNWICK_VERSION);
}
