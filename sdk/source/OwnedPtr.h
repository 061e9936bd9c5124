#pragma once
// Owning pointer {owns flag, pointer}: the object is deleted only while the
// flag is set. Copying or assigning hands the ownership over: the source keeps
// its pointer but no longer owns. TOwnedPtr<T[]> holds a plain buffer and frees
// it as an array.

#include <cstddef>
#include <type_traits>

namespace vorn {

template <class T>
class TOwnedPtr {
public:
    typedef typename std::remove_extent<T>::type element_type;

    TOwnedPtr() : m_owns(false), m_object(nullptr) {}
    explicit TOwnedPtr(element_type* object, bool owns = true) : m_owns(object != nullptr && owns), m_object(object) {}
    TOwnedPtr(const TOwnedPtr& other) : m_owns(other.m_owns), m_object(other.m_object) { other.m_owns = false; }
    TOwnedPtr(TOwnedPtr&& other) noexcept : m_owns(other.m_owns), m_object(other.m_object) { other.m_owns = false; }
    ~TOwnedPtr() { destroy(); }

    // Nothing for the same holder. A different object is deleted when owned
    // and the other's flag is taken; for the same object the holder owns when
    // either did. The other keeps its pointer and stops owning.
    TOwnedPtr& operator=(const TOwnedPtr& other) {
        if (this == &other) return *this;
        if (m_object != other.m_object) {
            destroy();
            m_owns = other.m_owns;
        } else {
            m_owns = m_owns || other.m_owns;
        }
        m_object = other.m_object;
        other.m_owns = false;
        return *this;
    }
    TOwnedPtr& operator=(TOwnedPtr&& other) noexcept { return *this = static_cast<const TOwnedPtr&>(other); }

    element_type* get() const { return m_object; }
    element_type* operator->() const { return m_object; }
    element_type& operator*() const { return *m_object; }
    element_type& operator[](std::size_t index) const { return m_object[index]; }
    explicit operator bool() const { return m_object != nullptr; }
    bool owns() const { return m_owns; }

    // Deletes the held object when owned and holds the new one.
    void reset(element_type* object = nullptr, bool owns = true) {
        if (object != m_object) destroy();
        m_object = object;
        m_owns = object != nullptr && owns;
    }
    // Gives the object up without deleting it: the caller now owns it when
    // this holder did. The holder becomes empty.
    element_type* release() {
        element_type* object = m_object;
        m_object = nullptr;
        m_owns = false;
        return object;
    }

private:
    void destroy() {
        if (m_owns) {
            if constexpr (std::is_array<T>::value)
                delete[] m_object;
            else
                delete m_object;
        }
        m_owns = false;
    }

    mutable bool m_owns;
    element_type* m_object;
};

}  // namespace vorn
