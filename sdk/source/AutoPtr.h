#pragma once
// Ownership helpers. TAutoPtr always deletes what it holds; TOwnerPtr deletes
// only while its owns flag is set, and a copy takes the ownership over while
// the source keeps pointing at the object.

namespace vorn {

template <class T>
class TAutoPtr {
public:
    explicit TAutoPtr(T* object = nullptr) : m_object(object) {}
    ~TAutoPtr() { delete m_object; }
    TAutoPtr(const TAutoPtr&) = delete;
    TAutoPtr& operator=(const TAutoPtr&) = delete;

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    // Gives the object up without deleting it.
    T* release() {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }
    // Deletes the held object and holds the new one.
    void reset(T* object = nullptr) {
        if (object != m_object) {
            delete m_object;
            m_object = object;
        }
    }

private:
    T* m_object;  // owned
};

template <class T>
class TOwnerPtr {
public:
    explicit TOwnerPtr(T* object = nullptr, bool owns = true) : m_owns(object != nullptr && owns), m_object(object) {}
    // Moves the ownership to the copy; the source keeps its pointer.
    TOwnerPtr(const TOwnerPtr& other) : m_owns(other.m_owns), m_object(other.release()) {}
    TOwnerPtr& operator=(const TOwnerPtr& other) {
        if (this != &other) {
            if (m_object != other.m_object) {
                if (m_owns) delete m_object;
                m_owns = other.m_owns;
            } else if (other.m_owns) {
                m_owns = true;
            }
            m_object = other.release();
        }
        return *this;
    }
    ~TOwnerPtr() {
        if (m_owns) delete m_object;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    bool owns() const { return m_owns; }
    // Gives the ownership up; the pointer stays.
    T* release() const {
        m_owns = false;
        return m_object;
    }
    // Deletes the object when owned and holds the new one.
    void reset(T* object = nullptr, bool owns = true) {
        if (object != m_object && m_owns) delete m_object;
        m_object = object;
        m_owns = object != nullptr && owns;
    }

private:
    mutable bool m_owns;
    T* m_object;
};

}  // namespace vorn
