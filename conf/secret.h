// A credential setting in a fixed buffer of its own that is wiped whenever
// the value changes or goes away, so that no copy of it outlives its use in
// freed memory. At most kSecretMax characters: a longer setting is refused
// before it is held.
#ifndef CONF_SECRET_H
#define CONF_SECRET_H

#include <cstddef>
#include <string_view>

namespace conf {

inline constexpr size_t kSecretMax = 8;

// Whether a credential holds a zero byte or a control character, which the
// record server refuses: a zero byte would end it early for a store that
// takes C strings, making one user ID of many.
inline bool HoldsControl(std::string_view text) {
    for (char ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return true;
    return false;
}

class Secret {
public:
    Secret() = default;
    Secret(const Secret& other) { Assign(other.view()); }
    Secret& operator=(const Secret& other) {
        if (this != &other) Assign(other.view());
        return *this;
    }
    ~Secret() { Clear(); }

    // Holds text, cut to kSecretMax characters.
    void Assign(std::string_view text);
    void Clear();
    std::string_view view() const { return std::string_view(ach_, cch_); }
    const char* c_str() const { return ach_; }
    bool empty() const { return cch_ == 0; }

private:
    char ach_[kSecretMax + 1] = {};
    size_t cch_ = 0;
};

}  // namespace conf

#endif
