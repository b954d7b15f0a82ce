/*
 * Routes diagnostic lines through one mutex that guards both the current stream and the recorded
 * list. The accessors return references, so callers can reassign that state, and must hold the
 * mutex while they use it.
 */
#include "ConsoleLine.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace console {
namespace {

QMutex &consoleMutex()
{
    static QMutex mutex;
    return mutex;
}

// Lines recorded for the live Capture, or nullptr when nobody captures.
QStringList *&capturedLines()
{
    static QStringList *lines = nullptr;
    return lines;
}

std::FILE *&diagnosticStream()
{
    static std::FILE *stream = stdout;
    return stream;
}

} // namespace

void divertToStandardError()
{
    QMutexLocker lock(&consoleMutex());
    diagnosticStream() = stderr;
}

void printLine(const QString &line)
{
    // Converted before locking, so other threads wait only for the write itself.
    const QByteArray bytes = line.toUtf8() + '\n';
    QMutexLocker lock(&consoleMutex());
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), diagnosticStream());
    std::fflush(diagnosticStream());
    if (QStringList *lines = capturedLines())
        lines->append(line);
}

Capture::Capture()
{
    QMutexLocker lock(&consoleMutex());
    // One list serves the whole process, so a new Capture starts it afresh.
    delete capturedLines();
    capturedLines() = new QStringList;
}

Capture::~Capture()
{
    QMutexLocker lock(&consoleMutex());
    delete capturedLines();
    capturedLines() = nullptr;
}

QStringList Capture::lines() const
{
    QMutexLocker lock(&consoleMutex());
    // A copy, so the caller can read it after the lock is released.
    return capturedLines() ? *capturedLines() : QStringList();
}

} // namespace console
