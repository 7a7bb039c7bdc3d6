// The imaging component's encoders, writing into a stream in memory.
#include "encoded_picture.h"

#include <objidl.h>

namespace velkor::testing {

std::vector<std::uint8_t> Encoded_Picture(const GUID& format, int width, int height) {
    // Each call initializes COM for itself and uninitializes it before returning, so the helper
    // needs no set-up from its caller.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::vector<std::uint8_t> bytes;
    IWICImagingFactory* factory = nullptr;
    IStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* options = nullptr;
    // One 32-bit value per pixel, row after row; the size is computed in size_t so width times
    // height cannot overflow int.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With width 40, columns 0 to 19 take the first value and 20 to 39 the second; an odd
            // width gives the extra middle column to the right half.
            pixels[static_cast<std::size_t>(y) * width + x] =
                x < width / 2 ? 0xFFFF0000u : 0xFF0000FFu;  // BGRA: red, blue
        }
    }
    WICPixelFormatGUID pixel_format = GUID_WICPixelFormat32bppBGRA;
    // The chain stops at the first failing step; anything created before it is still released in
    // the loop below, and bytes stays empty. The stream is created with TRUE so it frees its
    // memory block when released.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
        SUCCEEDED(factory->CreateEncoder(format, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, &options)) &&
        SUCCEEDED(frame->Initialize(options)) &&
        SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) &&
        SUCCEEDED(frame->SetPixelFormat(&pixel_format))) {
        // The bitmap is built with a stride of width * 4 bytes and a buffer of pixels.size() * 4
        // bytes, matching the 32-bit BGRA layout the pixels were written in.
        IWICBitmap* bitmap = nullptr;
        // The encoder may want another layout (24-bit, a palette): it converts from a bitmap.
        if (SUCCEEDED(factory->CreateBitmapFromMemory(
                static_cast<UINT>(width), static_cast<UINT>(height), GUID_WICPixelFormat32bppBGRA,
                static_cast<UINT>(width) * 4, static_cast<UINT>(pixels.size() * 4),
                reinterpret_cast<BYTE*>(pixels.data()), &bitmap)) &&
            SUCCEEDED(frame->WriteSource(bitmap, nullptr)) && SUCCEEDED(frame->Commit()) &&
            SUCCEEDED(encoder->Commit())) {
            STATSTG stat{};
            // After the commits the stream position is at its end: Stat gives the total size, and
            // Seek rewinds to the start before reading.
            stream->Stat(&stat, STATFLAG_NONAME);
            bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
            LARGE_INTEGER start{};
            stream->Seek(start, STREAM_SEEK_SET, nullptr);
            ULONG read = 0;
            stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
            // Trims the buffer to the count Read actually delivered.
            bytes.resize(read);
        }
        if (bitmap != nullptr) {
            bitmap->Release();
        }
    }
    // Releases in reverse order of creation and skips each pointer a failed step left null.
    for (IUnknown* object :
         std::initializer_list<IUnknown*>{options, frame, encoder, stream, factory}) {
        if (object != nullptr) {
            object->Release();
        }
    }
    CoUninitialize();
    // Empty whenever any step failed, which the callers check with ASSERT_FALSE(bytes.empty()).
    return bytes;
}

}  // namespace velkor::testing
