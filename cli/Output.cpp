/*
 * Writes lines to standard output or standard error as UTF-8, flushing after each so that the two
 * streams keep their order on a shared terminal.
 */
#include "Commands.h"

#include <cstdio>

namespace cli {
namespace {

void printTo(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void printOut(const QString &line)
{
    printTo(stdout, line);
}

void printError(const QString &line)
{
    printTo(stderr, line);
}

} // namespace cli
