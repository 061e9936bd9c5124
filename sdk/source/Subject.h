#pragma once
// Observers keyed by event: a subject keeps, for every event value, the list
// of observers registered for it and notifies them in registration order.
// The subject derives from its first argument, so the object is that class
// followed by the observer table and its lock.

#include "ThreadMutex.h"

#include <algorithm>
#include <list>
#include <map>

namespace vorn {

template <class Subject, class Argument, class Event>
class TObserver {
public:
    virtual ~TObserver() = default;
    // Called by the subject with the event's argument and value.
    virtual void notify(Subject& subject, Argument& argument, Event& event) = 0;
};

template <class Base, class Argument, class Event, class Mutex>
class TSubject : public Base {
public:
    typedef TObserver<Base, Argument, Event> observer_t;

    TSubject() = default;
    ~TSubject() = default;
    TSubject(const TSubject&) = delete;
    TSubject& operator=(const TSubject&) = delete;

    // Appends the observer to the event's list (no test for an observer
    // already there).
    void addListener(observer_t* observer, Event event) {
        TMutexGuard<Mutex> guard(m_lock);
        m_observers[event].push_back(observer);
    }

    // Removes every occurrence of the observer from every list.
    void removeListener(observer_t* observer) {
        TMutexGuard<Mutex> guard(m_lock);
        for (auto& entry : m_observers) entry.second.remove(observer);
    }

    // Notifies the observers of the event in list order, under the lock. An
    // event without a list notifies nobody.
    void notifyListeners(Event event, Argument& argument) {
        TMutexGuard<Mutex> guard(m_lock);
        auto found = m_observers.find(event);
        if (found == m_observers.end()) return;
        for (observer_t* observer : found->second) observer->notify(*this, argument, event);
    }

    // Number of registrations of the observer for the event.
    size_t countListener(const observer_t* observer, Event event) {
        TMutexGuard<Mutex> guard(m_lock);
        auto found = m_observers.find(event);
        if (found == m_observers.end()) return 0;
        return static_cast<size_t>(std::count(found->second.begin(), found->second.end(), observer));
    }

    Mutex& listenerLock() { return m_lock; }

private:
    std::map<Event, std::list<observer_t*>> m_observers;  // observers not owned
    Mutex m_lock;
};

}  // namespace vorn
