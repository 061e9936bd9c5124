#pragma once
// Creators of the application's named objects: one makes a new object per
// call, the singleton wrapper makes one at construction and hands it out.

namespace vorn {

// Makes the object a type name stands for; the caller owns what it gets
// unless the creator says otherwise.
class IServiceCreator {
public:
    virtual ~IServiceCreator() = default;
    // The created object's interface (the type behind the name), or null.
    virtual void* Create() = 0;
};

// Calls the wrapped creator once, at construction, and answers that same
// object on every Create(). The object is not deleted here: it belongs to
// whoever ends the process's objects.
template <class TCreator>
class TSingletonServiceCreator : public IServiceCreator {
public:
    explicit TSingletonServiceCreator(TCreator& creator) : m_pObject(creator.Create()) {}
    TSingletonServiceCreator(const TSingletonServiceCreator&) = delete;
    TSingletonServiceCreator& operator=(const TSingletonServiceCreator&) = delete;
    ~TSingletonServiceCreator() override = default;

    void* Create() override { return m_pObject; }

private:
    void* m_pObject;  // not owned
};

}  // namespace vorn

// Creator of one type name. T describes it:
//   using Interface = <the interface the name stands for>;
//   using Object = <the class made, derived from Interface>;
template <class T>
class TServiceCreator : public vorn::IServiceCreator {
public:
    using Interface = typename T::Interface;
    using Object = typename T::Object;

    void* Create() override { return static_cast<Interface*>(new Object); }
};
