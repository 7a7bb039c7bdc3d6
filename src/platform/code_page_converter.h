// Conversion of text between character sets (code page 936, UTF-8) through the C library.
#pragma once

#include <cstddef>
#include <string>

namespace velkor {

class Code_Page_Converter {
  public:
    // Character set names as iconv knows them, e.g. ("CP936", "UTF-8").
    Code_Page_Converter(const char* to, const char* from);
    ~Code_Page_Converter();
    Code_Page_Converter(const Code_Page_Converter&) = delete;
    Code_Page_Converter& operator=(const Code_Page_Converter&) = delete;

    // False when this system cannot convert between the two character sets.
    bool ok() const;

    // Appends the conversion of `size` bytes at `data` to `out`, up to the end or to the first
    // character that is ill-formed, cut off or not representable in the target; returns the
    // number of input bytes converted. The converter is ready for new text afterwards.
    std::size_t Convert(const char* data, std::size_t size, std::string& out);

  private:
    void* handle_;
};

}  // namespace velkor
