#pragma once
// Program constants shown at start, in the window title and in the About window.
#include <string_view>

namespace About {
inline constexpr std::string_view VERSION = "0.3.7";
inline constexpr std::string_view INFO_URL = TOVALIS_INFO_URL;
inline constexpr std::string_view VERSION_URL = TOVALIS_VERSION_URL;
inline constexpr std::string_view RELEASE_URL = TOVALIS_RELEASE_URL;
extern const std::string_view INFO;
// The copyright and licence lines of INFO, shown in the About window.
extern const std::string_view NOTICE;
} // namespace About
