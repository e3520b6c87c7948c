/*
 * Wipes the old credential before holding another.
 */
#include "conf/secret.h"

#include <cstring>
#include <string.h>

namespace conf {

void Secret::Assign(std::string_view text) {
    // Also leaves the zero that ends c_str().
    Clear();
    cch_ = text.size() < kSecretMax ? text.size() : kSecretMax;
    std::memcpy(ach_, text.data(), cch_);
}

void Secret::Clear() {
    // A plain memset could be optimised away.
    explicit_bzero(ach_, sizeof ach_);
    cch_ = 0;
}

}  // namespace conf
