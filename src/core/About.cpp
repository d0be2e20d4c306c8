#include "About.hpp"

#define TOVALIS_NOTICE                                                                                       \
    "Copyright (C) 2026 the Tovalis developers\n"                                                            \
    "This program comes with ABSOLUTELY NO WARRANTY\n"                                                       \
    "This program is licensed under the GNU General Public License version 3 or later"

namespace About {
const std::string_view NOTICE = TOVALIS_NOTICE;
// The version is spelled out here and again in About.hpp, so both change together.
const std::string_view INFO = "Tovalis 0.3.7\n" TOVALIS_NOTICE "\n"
                              "\n"
                              "See " TOVALIS_INFO_URL " for further details";
} // namespace About
