#include "ImageThread.h"

#include <stdexcept>

// Work in progress: the firmware image builder arrives with the volume image builder.
void ImageThread::create_image_img(const QString &, const QString &)
{
    throw std::runtime_error("the firmware image builder is not built yet");
}

std::optional<QByteArray> ImageThread::build_img(const std::optional<QString> &, const QString &)
{
    throw std::runtime_error("the firmware image builder is not built yet");
}

bool ImageThread::validate_address(const QString &)
{
    return false;
}

QString ImageThread::bytesToHexString(const QByteArray &)
{
    return {};
}
