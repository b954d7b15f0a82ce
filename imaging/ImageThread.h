#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

class ImageFileLock;

// The worker: one long-lived thread that polls a one-command mailbox every 100 ms and runs the
// image builders there, so the window stays responsive while a folder is copied into a volume.
// It answers only through queued signals: `textEdit` and `imagePath`, and `commandStarted` and
// `commandFinished` around each command it takes up.
class ImageThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int pollIntervalMs = 100;

    ImageThread();
    // Stops the loop after the command that is running (if any) and joins the thread.
    ~ImageThread() override;

    // Replaces the whole mailbox, whatever it holds, and returns at once. Called in the UI thread.
    void postCommand(const QString &command, const QString &folder, const QString &addr);

    // Asks the loop to end at its next poll. A running command is finished first, so closing the
    // window never leaves a half-written image behind. Call wait() afterwards to join.
    void requestStop();

    // True from the moment a command is posted until the command that took it up has ended.
    bool hasCommand() const;

    // Where the builders write. Empty (the default) means fat16_image.bin and fat16_image.img
    // in the working directory at the time of the build; the command line sets its own.
    void setOutputFiles(const QString &binPath, const QString &imgPath);

    // The volume image builder: the template, then the folder's tree copied into it.
    // Returns the BIN path when the template was written, nothing when the folder is missing.
    std::optional<QString> create_image_bin(const QString &folder);
    // Returns true when the whole tree was copied, false when it stopped at a name already there.
    bool copy_folder_to_fs(const QString &file, const QString &folder);

    struct VolumeBuild
    {
        std::optional<QString> path; // as create_image_bin returns it
        bool complete = false;       // the whole tree is in the volume
    };
    VolumeBuild buildVolumeImage(const QString &folder);

    // The firmware image builder: the volume image behind its 64-byte header.
    void create_image_img(const QString &folder, const QString &addr);
    // create_image_img telling whether the firmware image was written.
    bool buildFirmwareImage(const QString &folder, const QString &addr);
    std::optional<QByteArray> build_img(const std::optional<QString> &path, const QString &addr);
    static bool validate_address(const QString &input_string);
    static QString bytesToHexString(const QByteArray &bs);

signals:
    void textEdit(const QString &text);
    void imagePath(const QString &path);
    // Sent when a command is taken up, and when it has ended and the mailbox is empty again, so
    // a click made after `commandFinished` arrives is sure to be taken up.
    void commandStarted();
    void commandFinished();

protected:
    void run() override;

    // The command bodies. Tests replace them to drive the loop without touching the disk.
    virtual void runCreateBin(const QString &folder);
    virtual void runCreateImg(const QString &folder, const QString &addr);

private:
    struct Mailbox
    {
        QString signal;
        QString folder;
        QString addr;
    };

    void pollOnce();
    void runCommand(const Mailbox &mail);
    QString binPath() const;
    QString imgPath() const;
    void holdImage(const QString &path);
    void writeTemplate(const QString &path, const QByteArray &blankVolume);

    QString binOverride;
    QString imgOverride;
    // The volume image this command wrote, held against scans until the command ends.
    std::unique_ptr<ImageFileLock> heldImage;

    mutable QMutex mailboxMutex;
    Mailbox mailbox;
    std::atomic<bool> stopRequested{false};
};
