#include "SizeLine.h"

namespace {

constexpr qint64 bytesPerMegabyte = 1024 * 1024;

// size / 2^20 in hundredths, rounded half to even.
qint64 roundedHundredths(qint64 size)
{
    const qint64 scaled = size * 100; // an image is far below 2^56 bytes
    qint64 hundredths = scaled / bytesPerMegabyte;
    const qint64 remainder = scaled % bytesPerMegabyte;
    const qint64 half = bytesPerMegabyte / 2;
    if (remainder > half || (remainder == half && hundredths % 2 == 1))
        ++hundredths;
    return hundredths;
}

} // namespace

QString megabytesText(qint64 size)
{
    const qint64 hundredths = roundedHundredths(size);
    const qint64 whole = hundredths / 100;
    const qint64 fraction = hundredths % 100;
    if (fraction % 10 == 0)
        return QStringLiteral("%1.%2").arg(whole).arg(fraction / 10);
    return QStringLiteral("%1.%2").arg(whole).arg(fraction, 2, 10, QLatin1Char('0'));
}

QString sizeLine(const QString &name, qint64 size)
{
    return QStringLiteral("The size of \"%1\" is: %2 mb, %3 bytes").arg(name, megabytesText(size)).arg(size);
}
