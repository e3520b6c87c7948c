// The openings of the problem lines about credentials, so that the client
// reports those and the library reports the rest, each exactly once.
#ifndef CONF_PROBLEMS_H
#define CONF_PROBLEMS_H

#include <string_view>

namespace conf {

inline constexpr std::string_view kUseridRefused = "user ID setting refused: ";
inline constexpr std::string_view kPasswordRefused = "password setting refused: ";
inline constexpr std::string_view kPasswordIgnored = "password setting in ";
inline constexpr std::string_view kKeyringProblem = "password setting from the desktop keyring: ";
// How a refused credential that holds a zero byte or a control character
// ends its line.
inline constexpr std::string_view kHoldsControl = " holds a zero byte or a control character";

inline bool IsCredentialProblem(std::string_view line) {
    return line.starts_with("user ID setting") || line.starts_with("password setting");
}

}  // namespace conf

#endif
