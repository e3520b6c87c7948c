#include "programs/storeurl.h"

namespace programs {

bool ParseStoreUrl(const std::string& url, StoreUrl& out, std::string& error) {
    constexpr std::string_view kSqlite = "sqlite:";
    if (url.starts_with(kSqlite) && url.size() > kSqlite.size()) {
        out.path = url.substr(kSqlite.size());
        return true;
    }
    error = "store '" + url + "' is not sqlite:PATH";
    return false;
}

}  // namespace programs
