/*
 * Factory functions that create string convertors behind the two interfaces, so callers need not
 * name the templates. Each returns a new object that the caller has to release, or null when
 * memory runs out or the constructor throws.
 */
#include "StringConvertor.h"

#include <new>

namespace vorn {

namespace {

template <class Product, class Source>
Product* create(const Source* text) {
    try {
        // The nothrow form covers only the object's own memory; exceptions from the Product
        // constructor still need the catch.
        return new (std::nothrow) Product(text);
    } catch (...) {
        return nullptr;
    }
}

template <class Product, class Source>
Product* create(const Source* text, unsigned int codePage) {
    try {
        return new (std::nothrow) Product(text, codePage);
    } catch (...) {
        return nullptr;
    }
}

typedef TStringConvertor<WideToMulti> CWideToMulti;
typedef TStringConvertor<MultiToWide> CMultiToWide;

}  // namespace

ICharStringConvertor* createCharStringConvertor(const wchar_t* text) {
    // The 0, which is the value of CP_ACP, selects the create overload with a code page; the
    // password functions below use the one without.
    return create<TConvertorDynamicBinding<CWideToMulti, ICharStringConvertor>>(text, 0u);
}

IWCharStringConvertor* createWCharStringConvertor(const char* text) {
    return create<TConvertorDynamicBinding<CMultiToWide, IWCharStringConvertor>>(text, 0u);
}

ICharStringConvertor* createPasswordConvertor(const wchar_t* password) {
    return create<TConvertorDynamicBinding<TVEXPasswordConvertor<CWideToMulti>, ICharStringConvertor>>(password);
}

ICharStringConvertor* createStrictPasswordConvertor(const wchar_t* password) {
    return create<TConvertorDynamicBinding<TVEXStrictPasswordConvertor<CWideToMulti>, ICharStringConvertor>>(password);
}

}  // namespace vorn
