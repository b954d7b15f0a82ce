#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>

namespace imaging { class VolumeImageBuilder; }
namespace imaging { struct BuildSink; }

// The worker: one long-lived thread that polls a one-command mailbox every 100 ms and runs the
// image builders there, so the window stays responsive while a folder is copied into a volume.
// It answers only through queued signals: `textEdit` and `imagePath`, and `commandStarted` and
// `commandFinished` around each command it takes up. The builders are plain C++; the members
// named after them here only convert between Qt texts and host paths.
class ImageThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int pollIntervalMs = 100;
    // The two commands the window posts.
    static constexpr QLatin1String createBinCommand{"create_bin"};
    static constexpr QLatin1String createImgCommand{"create_img"};
    // The log's line for a build clicked while another runs, which the mailbox drops.
    static constexpr QLatin1String notStartedSentence{"An image is being built; this build was not started."};

    ImageThread();
    // Asks the loop to end after the command that is running (if any) and joins the thread, so
    // closing the window never leaves a half-written image behind.
    ~ImageThread() override;

    // Replaces the whole mailbox, whatever it holds, and returns at once. Called in the UI thread.
    // Returns false when a command is running: the mailbox is emptied when it ends, so this post
    // will never run. The answer is given under the lock that the run's end takes, so it holds.
    // Virtual so that a test's worker can see what the window posts.
    virtual bool postCommand(const QString &command, const QString &folder, const QString &addr);

    // True from the moment a command is posted until the command that took it up has ended.
    bool hasCommand() const;

    // The volume image builder: the template, then the folder's tree copied into it. Returns the
    // BIN path when the template was written, nothing when the folder is missing.
    std::optional<QString> create_image_bin(const QString &folder);
    // The volume image, then the firmware image around it.
    void create_image_img(const QString &folder, const QString &addr);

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
    imaging::BuildSink sink();
    imaging::VolumeImageBuilder &startVolumeBuild();

    // The volume build of the running command: it holds its image against scans until the
    // command ends.
    std::unique_ptr<imaging::VolumeImageBuilder> volumeBuild;

    mutable QMutex mailboxMutex;
    Mailbox mailbox;
    bool commandRunning = false; // from the poll that takes a command up until it is emptied
};
