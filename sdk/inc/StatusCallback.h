#pragma once
// Callbacks through which long SDK operations report their end and their
// advance. Both may be called from a worker thread of the SDK.

#include "Status.h"

namespace vorn {

class CStatusCallback {
public:
    virtual ~CStatusCallback() = default;
    virtual void onDone(STATUS status) = 0;
    // text describes the failure, for example "failed to open handle to device".
    virtual void onError(STATUS status, const wchar_t* text) = 0;
};

class CProgressCallback {
public:
    virtual ~CProgressCallback() = default;
    // percent: 0 to 100.
    virtual void onProgress(unsigned short percent) = 0;
};

}  // namespace vorn
