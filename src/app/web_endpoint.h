// Addresses of the tool's own web pages.
#pragma once

#include <string>

namespace velkor {

// The about-and-update page that the Blog button opens.
std::string About_Page_Address();

// The statistics page visited once at start; its answer is never read.
std::string Statistics_Page_Address();

// The enciphered address a banner click opens when the day has no advertisement.
const std::string& Default_Click_Hex();

}  // namespace velkor
