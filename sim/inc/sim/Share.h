#pragma once
// Network sharing of a drive's volumes as the simulated computer sees it: one
// switch per drive (share.ini in the drive's folder, shared=1|0), off when the
// file is absent. The seam's share check answers from it for the roots of the
// drive's letters.

#include <string>

namespace sim {

bool isShared(const std::wstring& driveFolder);
bool setShared(const std::wstring& driveFolder, bool shared);

}  // namespace sim
