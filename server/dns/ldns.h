// Include ldns through this header: without <stdbool.h> first, ldns defines the macros
// `bool`, `true` and `false`, which break standard C++ headers included after it.
#pragma once

#include <stdbool.h>

#include <ldns/ldns.h>
