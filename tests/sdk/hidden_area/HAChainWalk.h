#pragma once
// An independent reading of a store's chunk chain: the data areas of the
// pages that the index does not reserve, joined, then walked header by header.

#include "HATestDrive.h"

#include <ostream>
#include <set>
#include <vector>

namespace qh::test {

struct ChainLink {
    unsigned int position;  // byte position in the joined data areas
    unsigned int type;
    unsigned int length;
    bool operator==(const ChainLink& other) const {
        return position == other.position && type == other.type && length == other.length;
    }
};

inline Bytes joinedDataAreas(const HADriveState& state, const std::set<unsigned short>& reserved = {}) {
    Bytes bytes;
    for (unsigned int page = 1; page < state.pageCount; ++page)
        if (reserved.count(static_cast<unsigned short>(page)) == 0)
            bytes.insert(bytes.end(), state.pages[page].begin() + 4, state.pages[page].end());
    return bytes;
}

inline std::vector<ChainLink> walkChain(const HADriveState& state, const std::set<unsigned short>& reserved = {}) {
    const Bytes bytes = joinedDataAreas(state, reserved);
    std::vector<ChainLink> links;
    unsigned int position = 0;
    while (position + 4 <= bytes.size()) {
        const std::uint32_t header = get32(bytes.data() + position);
        const ChainLink link{position, header >> 28, header & 0x0FFFFFFFu};
        links.push_back(link);
        if (link.length < 4) break;
        position += link.length;
    }
    return links;
}

inline std::ostream& operator<<(std::ostream& out, const ChainLink& link) {
    return out << "{" << link.position << ", type " << link.type << ", length " << link.length << "}";
}

}  // namespace qh::test
