// Linked into the ThreadSanitizer build only. Qt is not built with the sanitizer, so the mutexes
// and semaphores our code locks inside libQt5Core, and the event queue that carries a queued
// signal to the window, order nothing as far as the sanitizer knows, and every access they guard
// would be reported. These definitions stand in front of Qt's own for calls from our code: each
// calls Qt's and tells the sanitizer what it orders.
#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>

#include <dlfcn.h>

extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);

namespace {

template <typename Function>
Function qtOwn(const char *symbol)
{
    void *found = dlsym(RTLD_NEXT, symbol);
    if (found == nullptr)
        __builtin_trap();   // a Qt without this function: the build no longer matches it
    return reinterpret_cast<Function>(found);
}

// Every emission releases it and every event delivered in the main thread acquires it: what a
// thread wrote before it emitted a signal is seen by the slot that the signal runs there.
char queuedCalls;

class QueuedCallDelivery : public QObject
{
public:
    // Every event, not only queued calls: the event itself was made in the emitting thread, so
    // not even its type may be read before the acquire.
    bool eventFilter(QObject *, QEvent *) override
    {
        __tsan_acquire(&queuedCalls);
        return false;
    }
};

void watchQueuedCalls()
{
    static QueuedCallDelivery *filter = nullptr;
    if (filter == nullptr && QCoreApplication::instance() != nullptr) {
        filter = new QueuedCallDelivery;
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

} // namespace

void QMetaObject::activate(QObject *sender, const QMetaObject *meta, int signalIndex, void **arguments)
{
    static const auto own = qtOwn<void (*)(QObject *, const QMetaObject *, int, void **)>(
        "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(&queuedCalls);
    own(sender, meta, signalIndex, arguments);
}

int QCoreApplication::exec()
{
    static const auto own = qtOwn<int (*)()>("_ZN16QCoreApplication4execEv");
    watchQueuedCalls();
    return own();
}

namespace QTest {
int qExec(QObject *testObject, int argc, char **argv)
{
    static const auto own = qtOwn<int (*)(QObject *, int, char **)>("_ZN5QTest5qExecEP7QObjectiPPc");
    watchQueuedCalls();
    return own(testObject, argc, argv);
}
} // namespace QTest

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto own = qtOwn<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    own(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto own = qtOwn<bool (*)(QMutex *, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = own(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto own = qtOwn<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    own(this);
}

void QSemaphore::acquire(int n)
{
    static const auto own = qtOwn<void (*)(QSemaphore *, int)>("_ZN10QSemaphore7acquireEi");
    own(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    static const auto own = qtOwn<bool (*)(QSemaphore *, int)>("_ZN10QSemaphore10tryAcquireEi");
    const bool taken = own(this, n);
    if (taken)
        __tsan_acquire(this);
    return taken;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    static const auto own = qtOwn<bool (*)(QSemaphore *, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    const bool taken = own(this, n, timeout);
    if (taken)
        __tsan_acquire(this);
    return taken;
}

void QSemaphore::release(int n)
{
    static const auto own = qtOwn<void (*)(QSemaphore *, int)>("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    own(this, n);
}
