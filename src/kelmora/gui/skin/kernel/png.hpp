// PNG files of pictures, written without compression (stored deflate blocks), and their
// Base64 text: the form in which Tk photo images take picture data.
#pragma once
#include <string>
#include <string_view>

#include "raster.hpp"

namespace kx::skin {

// The PNG file of a picture ("L", "RGB" or "RGBA": grey, colour or colour with alpha).
std::string png_bytes(const Image& im);
// Standard Base64 (RFC 4648), padded with "=", one line.
std::string base64(std::string_view bytes);

}  // namespace kx::skin
