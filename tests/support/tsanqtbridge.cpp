// ThreadSanitizer builds only: makes the hand-over of queued calls between
// Qt threads visible to ThreadSanitizer.
//
// Debian's Qt is not built with ThreadSanitizer. A queued signal or a
// queued invokeMethod() reaches the receiving thread through Qt's posted
// event list, guarded by Qt's own futex-based mutex, which ThreadSanitizer
// cannot see: everything the sender wrote before the call then looks racy
// in the slot, and a blocking call's results look racy in the caller.
//
// The bridge models exactly that hand-over, in the test executables only:
//  - the sending side releases one synchronisation point when our code
//    emits a signal (QMetaObject::activate), posts an event or invokes a
//    functor (QMetaObject::invokeMethodImpl); these calls from our code go
//    through the dynamic linker, so the test executable's definitions below
//    take them over and forward to Qt's own;
//  - the receiving thread acquires that point before each event is
//    delivered (Qt's event-notify callback);
//  - a functor invoked with Qt::BlockingQueuedConnection releases after it
//    ran, and the caller acquires before Qt destroys the functor and after
//    the call returns, as Qt's semaphore orders it;
//  - making a connection releases a second point that every emission
//    acquires: Qt publishes a new connection (and the slot object our
//    headers allocated for it) to emitting threads through its own lock,
//    so a signal emitted in another thread after a connect() reads that
//    slot object in order.
//  - Qt copies the arguments of a queued call after the emission released,
//    with the constructor each type registered, and destroys the copies
//    after the slot or, when the receiver goes first, when it drops the
//    undelivered event; every registered constructor is wrapped so that it
//    releases again after its copy, every destructor so that it acquires
//    first. The copy constructors and destructors themselves run
//    instrumented, so their own races stay visible.
// The point is shared by all threads, so it orders a little more than Qt
// does (every emission before every later delivery).
#include "support/testenv.h"

#if defined(__SANITIZE_THREAD__)

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace {

char g_handOver;
char g_connections;

template <class F>
F qtOriginal(const char *symbol)
{
    void *p = dlsym(RTLD_NEXT, symbol);
    if (!p) {
        std::fprintf(stderr, "tsan bridge: %s not found in Qt\n", symbol);
        std::abort();
    }
    return reinterpret_cast<F>(p);
}

bool beforeEvent(void **)
{
    __tsan_acquire(&g_handOver);
    return false;
}

// Wraps a functor so that its run releases the hand-over point.
class ReleasingSlot : public QtPrivate::QSlotObjectBase
{
public:
    explicit ReleasingSlot(QtPrivate::QSlotObjectBase *inner) : QSlotObjectBase(&impl), m_inner(inner) {}

private:
    static void impl(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret)
    {
        auto *s = static_cast<ReleasingSlot *>(self);
        switch (which) {
        case Destroy:
            __tsan_acquire(&g_handOver);
            s->m_inner->destroyIfLastRef();
            delete s;
            break;
        case Call:
            s->m_inner->call(receiver, args);
            __tsan_release(&g_handOver);
            break;
        case Compare:
            if (ret)
                *ret = false;
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_inner;
};

// Argument copies of queued calls: Qt makes them with the constructor each
// type registered, after the emission released the hand-over point, and
// destroys them with the registered destructor, after the slot ran or when
// the receiver goes before the event was delivered (the posted event is
// then dropped in the receiver's thread without a delivery). Each
// registered constructor is therefore replaced by a wrapper that copies and
// then releases, and each destructor by one that acquires and then
// destroys. The copy and the destruction themselves stay checked: a race in
// a copy constructor or destructor with another thread is still reported.
constexpr int kTypeSlots = 1024;
std::atomic<QMetaType::Constructor> g_constructors[kTypeSlots];
std::atomic<QMetaType::Destructor> g_destructors[kTypeSlots];

template <int N>
void *releasingConstructor(void *where, const void *copy)
{
    void *made = g_constructors[N].load(std::memory_order_acquire)(where, copy);
    __tsan_release(&g_handOver);
    return made;
}

template <int N>
void acquiringDestructor(void *what)
{
    __tsan_acquire(&g_handOver);
    g_destructors[N].load(std::memory_order_acquire)(what);
}

struct TypeWrappers {
    QMetaType::Constructor constructor;
    QMetaType::Destructor destructor;
};

template <int... N>
constexpr std::array<TypeWrappers, sizeof...(N)> typeWrappers(std::integer_sequence<int, N...>)
{
    return {{TypeWrappers{&releasingConstructor<N>, &acquiringDestructor<N>}...}};
}

// The wrappers of one registered type (by its pair of functions); the
// originals when the pool is used up or a function is missing.
TypeWrappers wrapped(QMetaType::Constructor constructor, QMetaType::Destructor destructor)
{
    static const auto wrappers = typeWrappers(std::make_integer_sequence<int, kTypeSlots>());
    static std::mutex lock;
    static std::map<std::pair<QMetaType::Constructor, QMetaType::Destructor>, int> slotOf;
    if (!constructor || !destructor)
        return {constructor, destructor};
    std::lock_guard<std::mutex> guard(lock);
    const auto key = std::make_pair(constructor, destructor);
    const auto known = slotOf.find(key);
    if (known != slotOf.end())
        return wrappers[size_t(known->second)];
    const int slot = int(slotOf.size());
    if (slot >= kTypeSlots) {
        std::fprintf(stderr, "tsan bridge: more than %d registered types, copies left unwrapped\n", kTypeSlots);
        return {constructor, destructor};
    }
    g_constructors[slot].store(constructor, std::memory_order_release);
    g_destructors[slot].store(destructor, std::memory_order_release);
    slotOf.emplace(key, slot);
    return wrappers[size_t(slot)];
}

} // namespace

int QMetaType::registerNormalizedType(const ::QByteArray &normalizedTypeName, Destructor destructor,
                                      Constructor constructor, int size, QMetaType::TypeFlags flags,
                                      const QMetaObject *metaObject)
{
    using Fn = int (*)(const ::QByteArray &, Destructor, Constructor, int, QMetaType::TypeFlags, const QMetaObject *);
    static const Fn original = qtOriginal<Fn>(
        "_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject");
    const TypeWrappers w = wrapped(constructor, destructor);
    return original(normalizedTypeName, w.destructor, w.constructor, size, flags, metaObject);
}

void QMetaObject::activate(QObject *sender, const QMetaObject *m, int localSignalIndex, void **argv)
{
    using Fn = void (*)(QObject *, const QMetaObject *, int, void **);
    static const Fn original = qtOriginal<Fn>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(&g_handOver);
    __tsan_acquire(&g_connections);
    original(sender, m, localSignalIndex, argv);
}

void QMetaObject::activate(QObject *sender, int signalIndex, void **argv)
{
    using Fn = void (*)(QObject *, int, void **);
    static const Fn original = qtOriginal<Fn>("_ZN11QMetaObject8activateEP7QObjectiPPv");
    __tsan_release(&g_handOver);
    __tsan_acquire(&g_connections);
    original(sender, signalIndex, argv);
}

void QMetaObject::activate(QObject *sender, int signalOffset, int localSignalIndex, void **argv)
{
    using Fn = void (*)(QObject *, int, int, void **);
    static const Fn original = qtOriginal<Fn>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    __tsan_release(&g_handOver);
    __tsan_acquire(&g_connections);
    original(sender, signalOffset, localSignalIndex, argv);
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    using Fn = void (*)(QObject *, QEvent *, int);
    static const Fn original = qtOriginal<Fn>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(&g_handOver);
    original(receiver, event, priority);
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    using Fn = bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *);
    static const Fn original = qtOriginal<Fn>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    QtPrivate::QSlotObjectBase *wrapped = slot ? new ReleasingSlot(slot) : slot;
    __tsan_release(&g_handOver);
    const bool ok = original(object, wrapped, type, ret);
    __tsan_acquire(&g_handOver);
    return ok;
}

QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver,
                                             void **slotPtr, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                             const int *types, const QMetaObject *senderMetaObject)
{
    using Fn =
        QMetaObject::Connection (*)(const QObject *, void **, const QObject *, void **, QtPrivate::QSlotObjectBase *,
                                    Qt::ConnectionType, const int *, const QMetaObject *);
    static const Fn original = qtOriginal<Fn>(
        "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    __tsan_release(&g_connections);
    return original(sender, signal, receiver, slotPtr, slot, type, types, senderMetaObject);
}

QMetaObject::Connection QObject::connect(const QObject *sender, const char *signal, const QObject *receiver,
                                         const char *method, Qt::ConnectionType type)
{
    using Fn =
        QMetaObject::Connection (*)(const QObject *, const char *, const QObject *, const char *, Qt::ConnectionType);
    static const Fn original = qtOriginal<Fn>("_ZN7QObject7connectEPKS_PKcS1_S3_N2Qt14ConnectionTypeE");
    __tsan_release(&g_connections);
    return original(sender, signal, receiver, method, type);
}

void installQtThreadBridge()
{
    QInternal::registerCallback(QInternal::EventNotifyCallback, beforeEvent);
}

#else

void installQtThreadBridge() {}

#endif
