// Prints account ids for the native cross-check: "host" prints this host's
// id; every other argument (hex of UTF-16LE text) prints the id of that text.
// One line per argument, the id as 28 hexadecimal digits.

#include "AccountID.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void print(const BYTE* id) {
    for (int i = 0; i < CAccountID::ACCOUNT_ID_LENGTH; ++i) std::printf("%02x", id[i]);
    std::printf("\n");
}

std::wstring fromHex(const wchar_t* hex) {
    std::wstring text;
    const size_t length = std::wcslen(hex);
    for (size_t i = 0; i + 4 <= length; i += 4) {
        const std::wstring lo(hex + i, 2), hi(hex + i + 2, 2);
        text.push_back(
            static_cast<wchar_t>(std::wcstoul(lo.c_str(), nullptr, 16) | (std::wcstoul(hi.c_str(), nullptr, 16) << 8)));
    }
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        BYTE id[CAccountID::ACCOUNT_ID_LENGTH] = {};
        if (std::wcscmp(argv[i], L"host") == 0) {
            CAccountID account;
            const BYTE* hostId = account.GetAccountID();
            if (hostId == nullptr) return 2;
            print(hostId);
        } else {
            if (!CAccountID::ComputeID(fromHex(argv[i]).c_str(), id)) return 2;
            print(id);
        }
    }
    std::fflush(stdout);
    return 0;
}
