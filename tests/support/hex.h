#ifndef DISCARA_TESTS_HEX_H
#define DISCARA_TESTS_HEX_H

// Bytes as upper-case hex digits, as the drive's log and settings and the
// CD layer's diagnostics write them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace discara_test {

// Two digits a byte, each followed by after_each ("" for one run of digits,
// " " for a dump that ends every byte with a blank).
std::string hex(std::span<const std::uint8_t> bytes, std::string_view after_each = "");

} // namespace discara_test

#endif
