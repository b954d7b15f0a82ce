#include "ImageThread.h"

#include <stdexcept>

// Work in progress: the volume image builder arrives with the FAT engine.
std::optional<QString> ImageThread::create_image_bin(const QString &)
{
    throw std::runtime_error("the volume image builder is not built yet");
}

bool ImageThread::copy_folder_to_fs(const QString &, const QString &)
{
    throw std::runtime_error("the volume image builder is not built yet");
}

void ImageThread::setOutputFiles(const QString &binPath, const QString &imgPath)
{
    binOverride = binPath;
    imgOverride = imgPath;
}

ImageThread::VolumeBuild ImageThread::buildVolumeImage(const QString &)
{
    throw std::runtime_error("the volume image builder is not built yet");
}
