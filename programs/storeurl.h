// Stores are named by one URL everywhere: sqlite:PATH now.
#ifndef PROGRAMS_STOREURL_H
#define PROGRAMS_STOREURL_H

#include <string>

namespace programs {

struct StoreUrl {
    std::string path; // sqlite: the database file
};

// False, with the reason in error, for a URL that names no backend we have.
bool ParseStoreUrl(const std::string& url, StoreUrl& out, std::string& error);

}  // namespace programs

#endif
