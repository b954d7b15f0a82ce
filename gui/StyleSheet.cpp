/*
 * Reads two style sheets from the program's resources and joins them with a line feed between, so
 * the second starts on its own line. If either cannot be opened, the exception leaves no partial
 * sheet.
 */
#include "StyleSheet.h"

#include <QFile>
#include <QString>

#include <stdexcept>

namespace {

QString styleSheetAt(const QString &resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot read the style sheet " + resource.toStdString() + ": "
                                 + file.errorString().toStdString());
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString applicationStyleSheet()
{
    return styleSheetAt(QStringLiteral(":/qdarkstyle/dark/darkstyle.qss")) + QLatin1Char('\n')
        + styleSheetAt(QStringLiteral(":/file/keyboard_focus.qss"));
}
