#include "stores/backend.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace stores {
namespace {

constexpr std::string_view kMask = "***";

// user:PASSWORD@host: from the first colon after the scheme to the last @,
// so that a password holding an @ or a colon of its own is masked whole.
void MaskUserinfo(std::string& url) {
    size_t at = url.rfind('@');
    if (at == std::string::npos) return;
    size_t scheme = url.find("://");
    size_t colon = url.find(':', scheme == std::string::npos ? 0 : scheme + 3);
    if (colon < at) url.replace(colon + 1, at - colon - 1, kMask);
}

// password=VALUE, in a query or in key=value settings; the value ends at
// the next & or blank.
void MaskPasswordSettings(std::string& url) {
    constexpr std::string_view kKey = "password=";
    for (size_t from = 0;;) {
        auto it = std::search(
            url.begin() + from, url.end(), kKey.begin(), kKey.end(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        if (it == url.end()) return;
        size_t value = static_cast<size_t>(it - url.begin()) + kKey.size();
        size_t end = url.find_first_of("& ", value);
        if (end == std::string::npos) end = url.size();
        url.replace(value, end - value, kMask);
        from = value + kMask.size();
    }
}

}  // namespace

std::string MaskedUrl(const std::string& url) {
    std::string masked = url;
    MaskUserinfo(masked);
    MaskPasswordSettings(masked);
    return masked;
}

}  // namespace stores
