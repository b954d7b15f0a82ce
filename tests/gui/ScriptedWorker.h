#pragma once

#include "ImageThread.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>

// A worker whose command bodies only record what they were given. The test can hold the loop
// before its first poll, keep a body running until it lets go, or make the next body fail.
class ScriptedWorker : public ImageThread
{
public:
    struct Call
    {
        QString command;
        QString folder;
        QString addr;
    };

    // A gate that a failed test never opened lets go by itself after this long, so the window
    // can still join the worker.
    static constexpr int gateLimitMs = 30000;

    // Holds the loop before its first poll until openStart(), so posts pile up in the mailbox.
    bool holdStart = false;
    // Keeps each body running until finishBody().
    std::atomic<bool> holdBodies{false};
    // Keeps each body running until the worker is asked to stop, as the window's end asks it.
    std::atomic<bool> holdBodiesUntilStopped{false};
    std::atomic<int> running{0};
    // Bodies that ran to their end; shared so a test can read it after the worker is gone.
    std::shared_ptr<std::atomic<int>> finished = std::make_shared<std::atomic<int>>(0);

    void openStart() { startGate.release(); }
    void finishBody() { bodyGate.release(); }

    void failNextBodyWith(const QString &reason)
    {
        QMutexLocker lock(&callsMutex);
        failNextWith = reason;
    }

    QVector<Call> calls() const
    {
        QMutexLocker lock(&callsMutex);
        return recorded;
    }

    // What the window posted, in order, whether or not a body took it up.
    QVector<Call> posts() const
    {
        QMutexLocker lock(&callsMutex);
        return posted;
    }

    bool postCommand(const QString &command, const QString &folder, const QString &addr) override
    {
        {
            QMutexLocker lock(&callsMutex);
            posted.append({command, folder, addr});
        }
        return ImageThread::postCommand(command, folder, addr);
    }

protected:
    void run() override
    {
        if (holdStart)
            startGate.tryAcquire(1, gateLimitMs);
        ImageThread::run();
    }

    void runCreateBin(const QString &folder) override { body({QStringLiteral("create_bin"), folder, QString()}); }
    void runCreateImg(const QString &folder, const QString &addr) override
    {
        body({QStringLiteral("create_img"), folder, addr});
    }

private:
    void body(const Call &call)
    {
        QString failure;
        {
            QMutexLocker lock(&callsMutex);
            recorded.append(call);
            std::swap(failure, failNextWith);
        }
        ++running;
        if (holdBodies)
            bodyGate.tryAcquire(1, gateLimitMs);
        if (holdBodiesUntilStopped) {
            // The request is a flag without a signal: it is looked at every millisecond.
            const QDeadlineTimer limit(gateLimitMs);
            while (!isInterruptionRequested() && !limit.hasExpired())
                QThread::msleep(1);
        }
        --running;
        ++*finished;
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
    }

    QSemaphore startGate;
    QSemaphore bodyGate;
    mutable QMutex callsMutex;
    QVector<Call> recorded;
    QVector<Call> posted;
    QString failNextWith; // the reason the next body fails with; empty means it succeeds
};
