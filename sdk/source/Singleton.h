#pragma once
// Process-wide singletons that die in longevity order at exit.
//
// Every singleton registers a lifetime tracker; the trackers sit in one array
// sorted by longevity, greatest first, and each registration adds one at-exit
// entry. Each at-exit entry destroys the last tracker (the smallest longevity,
// and among equal longevities the one registered last), so singletons die in
// reverse order of creation within a longevity, and the greatest longevity last.

#include "NullMutex.h"
#include "ThreadMutex.h"

#include <atomic>

namespace vorn {
namespace implementation {

// Base of the trackers: only the longevity and a virtual destructor.
class CLifeTimeTracker {
public:
    explicit CLifeTimeTracker(unsigned int longevity) : m_longevity(longevity) {}
    virtual ~CLifeTimeTracker() = default;

    // True when a's longevity is greater than b's.
    static bool Compare(const CLifeTimeTracker* a, const CLifeTimeTracker* b) {
        return a->m_longevity > b->m_longevity;
    }

    unsigned int longevity() const { return m_longevity; }

private:
    unsigned int m_longevity;
};

// Deleter policy: plain delete.
struct CSimpleDeleter {
    template <class T>
    static void Delete(T* object) {
        delete object;
    }
};

// Tracker that owns one object and hands it to the deleter when destroyed.
template <class T, class Deleter>
class TConcreteLifeTimeTracker : public CLifeTimeTracker {
public:
    TConcreteLifeTimeTracker(T* object, unsigned int longevity) : CLifeTimeTracker(longevity), m_object(object) {}
    ~TConcreteLifeTimeTracker() override { Deleter::Delete(m_object); }

    TConcreteLifeTimeTracker(const TConcreteLifeTimeTracker&) = delete;
    TConcreteLifeTimeTracker& operator=(const TConcreteLifeTimeTracker&) = delete;

private:
    T* m_object;  // owned
};

// Grows the tracker array by one element; throws std::bad_alloc on failure.
void GrowTrackerArray();
// Inserts a tracker (taking ownership) after every tracker of greater or equal
// longevity, then adds one AtExitFn to the C run-time's at-exit list. The array
// must have been grown first.
void InsertTracker(CLifeTimeTracker* tracker);
// At-exit entry: destroys the tracker with the smallest longevity.
void AtExitFn();
// Number of registered trackers.
unsigned int TrackerCount();

}  // namespace implementation

// Registers a newly created singleton under its longevity; the tracker array
// then owns it. Throws std::bad_alloc when the array cannot grow, in which case
// nothing is registered.
template <class T>
void MakeInstance(T* object, unsigned int longevity) {
    implementation::GrowTrackerArray();
    implementation::InsertTracker(
        new implementation::TConcreteLifeTimeTracker<T, implementation::CSimpleDeleter>(object, longevity));
}

// Singleton without a lock: the first call creates the object. The first call
// must happen before other threads may use it.
template <class T, unsigned int Longevity>
class TSimpleSingleton : public T {
public:
    static T* Instance() {
        if (s_instance == nullptr) {
            TSimpleSingleton* created = new TSimpleSingleton;
            s_instance = created;
            MakeInstance(created, Longevity);
        }
        return s_instance;
    }

private:
    TSimpleSingleton() = default;
    ~TSimpleSingleton() = default;
    friend struct implementation::CSimpleDeleter;

    static TSimpleSingleton* s_instance;
};

template <class T, unsigned int Longevity>
TSimpleSingleton<T, Longevity>* TSimpleSingleton<T, Longevity>::s_instance = nullptr;

// Singleton created under a lock of the given policy (double-checked).
template <class T, class LockPolicy, unsigned int Longevity>
class TSingleton : public T {
public:
    static T* Instance() {
        TSingleton* instance = s_instance.load(std::memory_order_acquire);
        if (instance == nullptr) {
            TMutexGuard<LockPolicy> guard(lockObject());
            instance = s_instance.load(std::memory_order_relaxed);
            if (instance == nullptr) {
                instance = new TSingleton;
                s_instance.store(instance, std::memory_order_release);
                MakeInstance(instance, Longevity);
            }
        }
        return instance;
    }

private:
    TSingleton() = default;
    ~TSingleton() = default;
    friend struct implementation::CSimpleDeleter;

    // Constructed on first use, so it exists whatever the order of static initialisation.
    static LockPolicy& lockObject() {
        static LockPolicy s_lock;
        return s_lock;
    }

    static std::atomic<TSingleton*> s_instance;
};

template <class T, class LockPolicy, unsigned int Longevity>
std::atomic<TSingleton<T, LockPolicy, Longevity>*> TSingleton<T, LockPolicy, Longevity>::s_instance{nullptr};

}  // namespace vorn
