// One libcurl easy transfer with its receive buffers, caller hooks and certificate information.
//
//   Curl_Session session;
//   session.Init();
//   session.Set_Url("https://www.example.test");
//   session.Set_Ssl_Verify(false);                      // peer 0, host 2
//   session.Set_Http_Version(CURL_HTTP_VERSION_2_0);
//   curl_slist* resolve = curl_slist_append(nullptr, "www.example.test:443:192.0.2.7");
//   session.Set_Option(CURLOPT_RESOLVE, resolve);
//   session.Set_Option(CURLOPT_TIMEOUT, 4);
//   const CURLcode result = session.Perform();
//   curl_slist_free_all(resolve);
//   ... session.Body().Text(), session.Get_Cert_Info(chain), session.Get_Info_Double(...) ...
//   session.Cleanup();                                  // the destructor does it too
//
// A session belongs to one thread at a time; sessions on different threads are independent.
// Nothing here throws, logs or shows anything: results are libcurl's codes.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velkor {

// Bytes received (or to be sent) by a transfer. Starts with 4096 zeroed bytes of capacity; a
// piece that does not fit grows the capacity to twice the length needed at that moment.
class Transfer_Buffer {
  public:
    static constexpr std::size_t k_initial_capacity = 4096;

    Transfer_Buffer();
    Transfer_Buffer(const Transfer_Buffer&) = delete;
    Transfer_Buffer& operator=(const Transfer_Buffer&) = delete;

    // Appends the piece after the used bytes. False (and the piece dropped, the buffer
    // unchanged) when the buffer could not grow.
    bool Append(const void* data, std::size_t length);
    // Copies up to `length` bytes from the read position on and advances it; 0 at the end.
    std::size_t Read(void* out, std::size_t length);

    const std::uint8_t* Data() const { return data_.get(); }
    std::size_t Size() const { return used_; }
    std::size_t Capacity() const { return capacity_; }
    std::size_t Read_Position() const { return read_position_; }
    std::string_view Text() const { return {reinterpret_cast<const char*>(data_.get()), used_}; }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t read_position_ = 0;
};

// A hook that takes a received piece instead of the buffer. Its result goes back to libcurl:
// anything other than `length` aborts the transfer (CURLE_WRITE_ERROR).
using Stream_Hook =
    std::function<std::size_t(std::uintptr_t user_value, const char* data, std::size_t length)>;

// Called by libcurl during the transfer with the expected and transferred byte counts; a
// non-zero result aborts the transfer with CURLE_ABORTED_BY_CALLBACK (42).
using Progress_Hook =
    std::function<int(std::uintptr_t user_value, curl_off_t download_total, curl_off_t downloaded,
                      curl_off_t upload_total, curl_off_t uploaded)>;

// Where a stream of the transfer goes: the buffer, or the hook when one is set.
struct Stream_Slot {
    std::unique_ptr<Transfer_Buffer> buffer;
    Stream_Hook hook;
    std::uintptr_t user_value = 0;
};

// The server's certificate chain as libcurl reports it: one list of "Name:value" entries per
// certificate, the server's own first.
struct Cert_Chain {
    int count = 0;
    std::vector<std::vector<std::string>> certificates;
};

class Curl_Session {
  public:
    Curl_Session() = default;
    ~Curl_Session();
    Curl_Session(const Curl_Session&) = delete;
    Curl_Session& operator=(const Curl_Session&) = delete;

    // Cleans up a previous handle (buffers and hooks; extra headers stay), makes a new easy
    // handle with no signals, redirects followed and the three slots installed, each with a
    // fresh buffer and no hook. False when no handle could be made.
    bool Init();
    bool Has_Handle() const { return handle_ != nullptr; }

    CURLcode Set_Url(const std::string& url);
    // CURLOPT_SSL_VERIFYPEER 1 or 0; CURLOPT_SSL_VERIFYHOST 0 when `verify_host` is given
    // and false, otherwise 2.
    CURLcode Set_Ssl_Verify(bool verify_peer, std::optional<bool> verify_host = std::nullopt);
    // CURLOPT_HTTP_VERSION (3 is CURL_HTTP_VERSION_2_0).
    CURLcode Set_Http_Version(long version);

    // curl_easy_setopt with the value in the type the option takes: integers become a long,
    // or a curl_off_t for the 64-bit offset options; pointers pass unchanged. The pointed-to
    // data must outlive the transfer, as libcurl requires.
    template <class Value>
    CURLcode Set_Option(CURLoption option, Value value) {
        if (handle_ == nullptr) {
            return CURLE_FAILED_INIT;
        }
        if constexpr (std::is_integral_v<Value> || std::is_enum_v<Value>) {
            if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
                return curl_easy_setopt(handle_, option, static_cast<curl_off_t>(value));
            }
            return curl_easy_setopt(handle_, option, static_cast<long>(value));
        } else {
            static_assert(std::is_pointer_v<Value> || std::is_null_pointer_v<Value>,
                          "Set_Option takes an integer or a pointer");
            return curl_easy_setopt(handle_, option, value);
        }
    }

    // Appends a request header line ("Name: value") to the extra header list and hands the
    // list to the handle. The list survives Init and is released by Cleanup.
    bool Add_Header(const std::string& line);

    // Installs the progress hook (CURLOPT_NOPROGRESS 0); an empty hook removes it.
    CURLcode Set_Progress_Hook(Progress_Hook hook, std::uintptr_t user_value = 0);
    // Pieces of the body go to the hook instead of the body buffer.
    void Set_Body_Hook(Stream_Hook hook, std::uintptr_t user_value = 0);
    void Set_Header_Hook(Stream_Hook hook, std::uintptr_t user_value = 0);

    // curl_easy_perform; libcurl's result (CURLE_OK is success, CURLE_FAILED_INIT without a
    // handle).
    CURLcode Perform();

    // curl_easy_getinfo into a double (0 on failure).
    double Get_Info_Double(CURLINFO info) const;
    // curl_easy_getinfo into a long (0 on failure).
    long Get_Info_Long(CURLINFO info) const;
    // The certificate chain of the last transfer (CURLOPT_CERTINFO must have been set);
    // count 0 and no lists when libcurl has none.
    CURLcode Get_Cert_Info(Cert_Chain& chain) const;

    // Ends the handle and releases the buffers, the hooks and the extra header list.
    void Cleanup();

    // The slots' buffers; valid from Init until Cleanup (an empty buffer otherwise).
    const Transfer_Buffer& Body() const;
    const Transfer_Buffer& Headers() const;
    // Data a request body is read from (CURLOPT_UPLOAD or CURLOPT_POST set by the caller).
    Transfer_Buffer& Upload();

  private:
    void Release_Slots();
    static std::size_t On_Write(char* data, std::size_t size, std::size_t count, void* slot);
    static std::size_t On_Read(char* out, std::size_t size, std::size_t count, void* slot);
    static int On_Progress(void* session, curl_off_t download_total, curl_off_t downloaded,
                           curl_off_t upload_total, curl_off_t uploaded);

    CURL* handle_ = nullptr;
    Stream_Slot body_;
    Stream_Slot header_;
    Stream_Slot upload_;
    Progress_Hook progress_hook_;
    std::uintptr_t progress_user_value_ = 0;
    curl_slist* extra_headers_ = nullptr;
};

}  // namespace velkor
