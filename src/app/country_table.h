// The built-in table of country and region names that the location column translates with.
#pragma once

#include <string>

namespace velkor {

// 234 rows "English name|Chinese name" separated by CR LF, without a CR LF after the last.
const std::string& Country_Table();

}  // namespace velkor
