// One libcurl easy transfer: slots that collect the body and headers, hooks, certificate info.
#include "net/curl_session.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace velkor {

namespace {

// libcurl's global setup runs once per process; the static keeps its outcome, so a failed setup
// makes every later Init fail too.
bool Global_Init() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// Body and Headers hand this out when no buffer exists (before Init or after Cleanup), so callers
// always get a readable, empty buffer.
const Transfer_Buffer& Empty_Buffer() {
    static const Transfer_Buffer empty;
    return empty;
}

}  // namespace

// The first block is zero-filled; when it cannot be allocated, capacity stays 0 and the first
// non-empty Append tries to allocate again.
Transfer_Buffer::Transfer_Buffer()
    : data_(new (std::nothrow) std::uint8_t[k_initial_capacity]()),
      capacity_(data_ ? k_initial_capacity : 0) {}

// On a false return the buffer keeps its earlier contents. Growth takes twice the size needed:
// with 100 bytes used in 128, appending 50 makes a block of 300.
bool Transfer_Buffer::Append(const void* data, std::size_t length) {
    if (length == 0) {
        return true;
    }
    if (length > capacity_ - used_) {
        // Keeps 2 * (used_ + length) below SIZE_MAX, so the new capacity cannot wrap around.
        if (length > (SIZE_MAX / 2) - used_) {
            return false;
        }
        const std::size_t capacity = 2 * (used_ + length);
        std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[capacity]);
        if (!grown) {
            return false;
        }
        // Skips the copy when nothing is held, so a block that was never allocated is not read.
        if (used_ > 0) {
            std::memcpy(grown.get(), data_.get(), used_);
        }
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    std::memcpy(data_.get() + used_, data, length);
    used_ += length;
    return true;
}

// Reads move forward from where the last read ended and never rewind; once all is read it returns
// 0, which libcurl's read callback takes as the end of the upload.
std::size_t Transfer_Buffer::Read(void* out, std::size_t length) {
    const std::size_t count = std::min(length, used_ - read_position_);
    if (count > 0) {
        std::memcpy(out, data_.get() + read_position_, count);
        read_position_ += count;
    }
    return count;
}

Curl_Session::~Curl_Session() {
    Cleanup();
}

// Init may be called again on a used session. It drops the earlier handle, buffers and hooks, so
// hooks and upload data must be set after Init. Headers added earlier are kept and applied to the
// new handle.
bool Curl_Session::Init() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
        handle_ = nullptr;
    }
    Release_Slots();
    if (!Global_Init()) {
        return false;
    }
    handle_ = curl_easy_init();
    if (handle_ == nullptr) {
        return false;
    }
    body_.buffer = std::make_unique<Transfer_Buffer>();
    header_.buffer = std::make_unique<Transfer_Buffer>();
    upload_.buffer = std::make_unique<Transfer_Buffer>();

    curl_easy_setopt(handle_, CURLOPT_PRIVATE, this);
    // libcurl is told not to use signals, as it requires when transfers run on several threads.
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
    // One write function serves both body and headers; the slot passed with each decides where the
    // bytes go.
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Curl_Session::On_Write);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &Curl_Session::On_Write);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &header_);
    curl_easy_setopt(handle_, CURLOPT_READFUNCTION, &Curl_Session::On_Read);
    curl_easy_setopt(handle_, CURLOPT_READDATA, &upload_);
    if (extra_headers_ != nullptr) {
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, extra_headers_);
    }
    return true;
}

CURLcode Curl_Session::Set_Url(const std::string& url) {
    return Set_Option(CURLOPT_URL, url.c_str());
}

// Host-name checking stays on (2) unless `verify_host` is given as false. Set_Ssl_Verify(false)
// thus turns off only the peer check. A failure of the peer option is reported before one of the
// host option.
CURLcode Curl_Session::Set_Ssl_Verify(bool verify_peer, std::optional<bool> verify_host) {
    const CURLcode peer = Set_Option(CURLOPT_SSL_VERIFYPEER, verify_peer ? 1L : 0L);
    const long host = verify_host.has_value() && !*verify_host ? 0L : 2L;
    const CURLcode host_result = Set_Option(CURLOPT_SSL_VERIFYHOST, host);
    return peer != CURLE_OK ? peer : host_result;
}

CURLcode Curl_Session::Set_Http_Version(long version) {
    return Set_Option(CURLOPT_HTTP_VERSION, version);
}

// Works before or after Init. A failed append leaves the earlier list in place, and the list lasts
// until Cleanup.
bool Curl_Session::Add_Header(const std::string& line) {
    curl_slist* list = curl_slist_append(extra_headers_, line.c_str());
    if (list == nullptr) {
        return false;
    }
    extra_headers_ = list;
    if (handle_ != nullptr) {
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, extra_headers_);
    }
    return true;
}

// Needs a handle, so it must follow Init. An empty hook switches progress calls off.
CURLcode Curl_Session::Set_Progress_Hook(Progress_Hook hook, std::uintptr_t user_value) {
    if (handle_ == nullptr) {
        return CURLE_FAILED_INIT;
    }
    progress_hook_ = std::move(hook);
    progress_user_value_ = user_value;
    if (!progress_hook_) {
        return curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 1L);
    }
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &Curl_Session::On_Progress);
    return curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
}

void Curl_Session::Set_Body_Hook(Stream_Hook hook, std::uintptr_t user_value) {
    body_.hook = std::move(hook);
    body_.user_value = user_value;
}

void Curl_Session::Set_Header_Hook(Stream_Hook hook, std::uintptr_t user_value) {
    header_.hook = std::move(hook);
    header_.user_value = user_value;
}

CURLcode Curl_Session::Perform() {
    if (handle_ == nullptr) {
        return CURLE_FAILED_INIT;
    }
    return curl_easy_perform(handle_);
}

// 0 stands both for a value of 0 and for a failed query, so a caller cannot tell them apart.
double Curl_Session::Get_Info_Double(CURLINFO info) const {
    double value = 0;
    if (handle_ == nullptr || curl_easy_getinfo(handle_, info, &value) != CURLE_OK) {
        return 0;
    }
    return value;
}

long Curl_Session::Get_Info_Long(CURLINFO info) const {
    long value = 0;
    if (handle_ == nullptr || curl_easy_getinfo(handle_, info, &value) != CURLE_OK) {
        return 0;
    }
    return value;
}

namespace {

constexpr char k_alt_names_field[] = "X509v3 Subject Alternative Name:";

// The DNS names of the subject alternative names of the certificate in `pem`, as OpenSSL's text
// writes them ("DNS:a.example, DNS:b.example"); "" when it has none or is no certificate.
std::string Alt_Names_Of(const std::string& pem) {
    // The memory BIO only reads `pem` and is freed as soon as the certificate is parsed. An empty
    // or non-PEM text yields no certificate and so "".
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = in != nullptr ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(in);
    if (certificate == nullptr) {
        return {};
    }
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    std::string text;
    for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        // Only DNS names are kept; IP addresses and other kinds of names are skipped.
        if (name->type != GEN_DNS) {
            continue;
        }
        const ASN1_IA5STRING* dns = name->d.dNSName;
        text += (text.empty() ? "DNS:" : ", DNS:") +
                std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                            static_cast<std::size_t>(ASN1_STRING_length(dns)));
    }
    GENERAL_NAMES_free(names);
    X509_free(certificate);
    return text;
}

// Some TLS back ends (Schannel) report a certificate without its alternative names, which are
// where most sites are named; they are read from the certificate itself then.
void Add_Missing_Alt_Names(std::vector<std::string>& entries) {
    // Does nothing when the field is already there. Otherwise the PEM after the last "Cert:" entry
    // is used, without that five-letter prefix.
    std::string pem;
    for (const std::string& entry : entries) {
        if (entry.starts_with(k_alt_names_field)) {
            return;
        }
        if (entry.starts_with("Cert:")) {
            pem = entry.substr(5);
        }
    }
    const std::string names = Alt_Names_Of(pem);
    if (!names.empty()) {
        entries.push_back(k_alt_names_field + names);
    }
}

}  // namespace

// The chain is emptied first, so any failure leaves it empty. libcurl returns certificate data
// only when CURLOPT_CERTINFO was set for the transfer; otherwise this gives CURLE_OK with no
// certificates.
CURLcode Curl_Session::Get_Cert_Info(Cert_Chain& chain) const {
    chain = {};
    if (handle_ == nullptr) {
        return CURLE_FAILED_INIT;
    }
    curl_certinfo* info = nullptr;
    const CURLcode result = curl_easy_getinfo(handle_, CURLINFO_CERTINFO, &info);
    if (result != CURLE_OK || info == nullptr || info->num_of_certs <= 0) {
        return result;
    }
    chain.count = info->num_of_certs;
    chain.certificates.resize(static_cast<std::size_t>(info->num_of_certs));
    for (int i = 0; i < info->num_of_certs; ++i) {
        for (const curl_slist* entry = info->certinfo[i]; entry != nullptr; entry = entry->next) {
            chain.certificates[static_cast<std::size_t>(i)].emplace_back(entry->data);
        }
        Add_Missing_Alt_Names(chain.certificates[static_cast<std::size_t>(i)]);
    }
    return result;
}

// Pointers are nulled after freeing, so calling Cleanup again (as the destructor does) frees
// nothing twice.
void Curl_Session::Cleanup() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
        handle_ = nullptr;
    }
    Release_Slots();
    curl_slist_free_all(extra_headers_);
    extra_headers_ = nullptr;
}

const Transfer_Buffer& Curl_Session::Body() const {
    return body_.buffer ? *body_.buffer : Empty_Buffer();
}

const Transfer_Buffer& Curl_Session::Headers() const {
    return header_.buffer ? *header_.buffer : Empty_Buffer();
}

// Creates a buffer on demand, but the next Init replaces it with an empty one. Upload data must
// therefore be written after Init.
Transfer_Buffer& Curl_Session::Upload() {
    if (!upload_.buffer) {
        upload_.buffer = std::make_unique<Transfer_Buffer>();
    }
    return *upload_.buffer;
}

// Clears the progress hook as well; the header list is left for Cleanup.
void Curl_Session::Release_Slots() {
    for (Stream_Slot* slot : {&body_, &header_, &upload_}) {
        slot->buffer.reset();
        slot->hook = nullptr;
        slot->user_value = 0;
    }
    progress_hook_ = nullptr;
    progress_user_value_ = 0;
}

std::size_t Curl_Session::On_Write(char* data, std::size_t size, std::size_t count, void* slot) {
    auto* target = static_cast<Stream_Slot*>(slot);
    const std::size_t length = size * count;
    if (target->hook) {
        // The hook's return value goes straight back to libcurl, and a count below `length` makes
        // libcurl abort the transfer.
        return target->hook(target->user_value, data, length);
    }
    // A piece that cannot be kept is dropped but still reported as taken, so the transfer
    // goes on.
    if (target->buffer) {
        target->buffer->Append(data, length);
    }
    return length;
}

std::size_t Curl_Session::On_Read(char* out, std::size_t size, std::size_t count, void* slot) {
    auto* source = static_cast<Stream_Slot*>(slot);
    // With no buffer the upload is empty: the first call returns 0.
    return source->buffer ? source->buffer->Read(out, size * count) : 0;
}

// A non-zero return from the hook makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK;
// with no hook it goes on.
int Curl_Session::On_Progress(void* session, curl_off_t download_total, curl_off_t downloaded,
                              curl_off_t upload_total, curl_off_t uploaded) {
    auto* self = static_cast<Curl_Session*>(session);
    if (!self->progress_hook_) {
        return 0;
    }
    return self->progress_hook_(self->progress_user_value_, download_total, downloaded,
                                upload_total, uploaded);
}

}  // namespace velkor
