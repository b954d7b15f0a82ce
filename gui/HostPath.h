#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

// The window's edge: a Qt text becomes a host path (bytes as the file system holds them) here,
// and a host path a Qt text, so the plain code below never meets a QString.
inline std::string hostPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

inline QString fromHost(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}
