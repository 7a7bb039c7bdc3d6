// Decoding through the Windows imaging component (WIC) and the bitmaps and icons made of it.
#include "ui_win32/pictures.h"

#include <wincodec.h>

#include <cstring>

namespace velkor::ui_win32 {
namespace {

// Releases a COM interface when it goes.
template <typename Interface>
class Com_Ptr {
  public:
    // Holds one reference, and copying is disabled so it is released exactly once. Out() passes
    // the empty slot to a creating call, so each instance here receives one interface.
    Com_Ptr() = default;
    ~Com_Ptr() {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
    }
    Com_Ptr(const Com_Ptr&) = delete;
    Com_Ptr& operator=(const Com_Ptr&) = delete;
    Interface** Out() { return &pointer_; }
    Interface* operator->() const { return pointer_; }
    Interface* Get() const { return pointer_; }

  private:
    Interface* pointer_ = nullptr;
};

// The imaging component's factory of this thread. The component model is started on the
// thread once and kept (the interface thread needs it anyway, for the shell and the clipboard);
// starting and ending it around each picture would load and unload the codecs every time.
IWICImagingFactory* Imaging_Factory() {
    // Runs once per thread. When the factory cannot be made, the null result is kept too, so every
    // later Decode on that thread returns none.
    thread_local IWICImagingFactory* factory = [] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IWICImagingFactory* made = nullptr;
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, reinterpret_cast<void**>(&made)))) {
            made = nullptr;
        }
        return made;
    }();
    return factory;
}

// A width or height of 0 keeps the image's own size. The bytes go through a memory stream, a
// decoder chosen from the bytes themselves, the first frame, an optional scaler and a converter to
// 32-bit BGRA, and are then copied out. The length limit comes from the stream taking a DWORD
// size.
std::optional<Picture> Decode(std::span<const std::uint8_t> bytes, int width, int height,
                              Scaling scaling) {
    if (bytes.empty() || bytes.size() > MAXDWORD) {
        return std::nullopt;
    }
    IWICImagingFactory* factory = Imaging_Factory();
    if (factory == nullptr) {
        return std::nullopt;
    }
    Com_Ptr<IWICStream> stream;
    Com_Ptr<IWICBitmapDecoder> decoder;
    Com_Ptr<IWICBitmapFrameDecode> frame;
    if (FAILED(factory->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size()))) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, decoder.Out())) ||
        FAILED(decoder->GetFrame(0, frame.Out()))) {
        return std::nullopt;
    }
    UINT own_width = 0;
    UINT own_height = 0;
    // A frame without pixels is no picture.
    if (FAILED(frame->GetSize(&own_width, &own_height)) || own_width == 0 || own_height == 0) {
        return std::nullopt;
    }
    IWICBitmapSource* source = frame.Get();
    Com_Ptr<IWICBitmapScaler> scaler;
    // The scaler is made only when the size asked for differs. For example, 32 x 32 shown at 64 x
    // 64 with Crisp goes through nearest neighbour, while 32 x 32 asked at 32 x 32 reads the frame
    // directly.
    if (width > 0 && height > 0 &&
        (static_cast<UINT>(width) != own_width || static_cast<UINT>(height) != own_height)) {
        const WICBitmapInterpolationMode mode = scaling == Scaling::Crisp
                                                    ? WICBitmapInterpolationModeNearestNeighbor
                                                    : WICBitmapInterpolationModeFant;
        if (FAILED(factory->CreateBitmapScaler(scaler.Out())) ||
            FAILED(scaler->Initialize(source, static_cast<UINT>(width), static_cast<UINT>(height),
                                      mode))) {
            return std::nullopt;
        }
        // The frame is declared before the scaler, so it is released after it and the scaler's
        // source outlives the scaler.
        source = scaler.Get();
    } else {
        width = static_cast<int>(own_width);
        height = static_cast<int>(own_height);
    }
    Com_Ptr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.Out())) ||
        FAILED(converter->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
        return std::nullopt;
    }
    Picture picture;
    picture.width = width;
    picture.height = height;
    // The product is taken as size_t so large sizes do not overflow int. A 100 x 50 picture has
    // 5000 pixels, a stride of 400 bytes and a 20000-byte buffer.
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const UINT stride = static_cast<UINT>(width) * 4;
    // A null rectangle copies the whole image.
    if (FAILED(converter->CopyPixels(nullptr, stride, static_cast<UINT>(picture.pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(picture.pixels.data())))) {
        return std::nullopt;
    }
    return picture;
}

// A 32-bit top-down DIB section of the picture's size; `bits` receives its pixels.
HBITMAP Create_Dib(const Picture& picture, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    // The negative height makes the first row the top one, as in Picture.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace

std::optional<Picture> Decode_Picture(std::span<const std::uint8_t> bytes) {
    return Decode(bytes, 0, 0, Scaling::Smooth);
}

std::optional<Picture> Decode_Picture(std::span<const std::uint8_t> bytes, int width, int height,
                                      Scaling scaling) {
    return Decode(bytes, width < 1 ? 1 : width, height < 1 ? 1 : height, scaling);
}

// Each colour channel is multiplied by the alpha, with rounding. Channel 200 at alpha 128 gives
// (25600 + 127) / 255 = 100; alpha 255 leaves a channel unchanged and alpha 0 makes it 0. When the
// DIB cannot be made, the result is empty.
Unique_Bitmap Create_Bitmap(const Picture& picture) {
    void* bits = nullptr;
    HBITMAP bitmap = Create_Dib(picture, &bits);
    if (bitmap == nullptr) {
        return nullptr;
    }
    auto* out = static_cast<std::uint32_t*>(bits);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint32_t pixel = picture.pixels[i];
        const std::uint32_t alpha = pixel >> 24;
        const auto premultiply = [alpha](std::uint32_t channel) {
            return (channel * alpha + 127) / 255;
        };
        out[i] = (alpha << 24) | (premultiply((pixel >> 16) & 0xFF) << 16) |
                 (premultiply((pixel >> 8) & 0xFF) << 8) | premultiply(pixel & 0xFF);
    }
    return Unique_Bitmap(bitmap);
}

Unique_Icon Create_Icon(const Picture& picture) {
    void* bits = nullptr;
    Unique_Bitmap color(Create_Dib(picture, &bits));
    if (!color) {
        return nullptr;
    }
    // The pixels go in unchanged, without the premultiplication that Create_Bitmap applies.
    std::memcpy(bits, picture.pixels.data(), picture.pixels.size() * 4);
    // With 32-bit colour the alpha decides; the mask only has to be there.
    Unique_Bitmap mask(CreateBitmap(picture.width, picture.height, 1, 1, nullptr));
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask.get();
    info.hbmColor = color.get();
    // CreateIconIndirect makes its own copies of both bitmaps, so they are freed as this returns.
    return Unique_Icon(CreateIconIndirect(&info));
}

// The span points into the loaded program image and needs no freeing. A missing resource gives an
// empty span, which Decode_Picture rejects.
std::span<const std::uint8_t> Resource_Bytes(int id) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (found == nullptr) {
        return {};
    }
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(data), SizeofResource(module, found)};
}

}  // namespace velkor::ui_win32
