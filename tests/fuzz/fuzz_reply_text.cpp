// The IP-echo reply against a reader written here the way a C runtime's text
// mode reads a file: up to 0x1A, CR LF as LF, then line by line.
#include <sstream>

#include "FuzzSupport.h"
#include "telemetry/ReplyText.h"

namespace {

bool ReferenceAddress(const std::string& reply, std::string& address) {
    std::string text;
    for (size_t i = 0; i < reply.size() && reply[i] != '\x1A'; ++i) {
        if (reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') continue;
        text += reply[i];
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t open = line.find('['), close = line.find(']');
        if (open == std::string::npos || close == std::string::npos || line.find("IP") == std::string::npos) continue;
        address = close > open ? line.substr(open + 1, close - open - 1) : line.substr(open + 1);
        return !address.empty();
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reply(reinterpret_cast<const char*>(data), size);
    std::string address, expected;
    bool found = FindPublicAddress(reply, address);
    FUZZ_CHECK(found == ReferenceAddress(reply, expected));
    if (found) FUZZ_CHECK(address == expected);
    return 0;
}
