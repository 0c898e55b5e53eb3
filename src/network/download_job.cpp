// network/download_job.cpp: the steps of one download on its thread: split the URL, open the Internet
// handle, take the direct or the proxy road, then read into a file or memory. The thread is the first to
// touch WinINet, so a script pays for loading it (most of a second under emulation) off its own thread.
#include "network/download_job.h"

#include <wininet.h>

#include <algorithm>
#include <cwchar>
#include <new>
#include <utility>

namespace {

constexpr SIZE_T kThreadStackBytes = 64 * 1024;
constexpr DWORD kPieceBytes = 64 * 1024;
// A background job reads what is buffered, or a whole piece once a fast stream has buffered this much:
// a read of N bytes cannot be interrupted until N bytes or the end arrive.
constexpr DWORD kFastStreamBytes = 4096;

std::atomic<int32_t> g_lastJobId{0};

class InternetHandle {  // closed on the thread that opened it
public:
    explicit InternetHandle(HINTERNET h = nullptr) : handle_(h) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() { Reset(); }
    HINTERNET Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Reset(HINTERNET h = nullptr) {
        if (handle_) InternetCloseHandle(handle_);
        handle_ = h;
    }

private:
    HINTERNET handle_;
};

struct UrlParts {
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    std::wstring host, user, password, pathWithExtra;
    INTERNET_PORT port = 0;
};

// Splits the URL (code 1 on failure). The fragment was already cut off: it is never sent.
bool CrackUrl(const std::wstring& url, UrlParts& parts) {
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    // Non-zero lengths without buffers: the parts come back as pointers into the URL.
    c.dwHostNameLength = c.dwUserNameLength = c.dwPasswordLength = 1;
    c.dwUrlPathLength = c.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(url.c_str(), DWORD(url.size()), 0, &c)) return false;
    auto text = [](const wchar_t* p, DWORD n) { return p ? std::wstring(p, n) : std::wstring(); };
    parts.scheme = c.nScheme;
    parts.host = text(c.lpszHostName, c.dwHostNameLength);
    parts.user = text(c.lpszUserName, c.dwUserNameLength);
    parts.password = text(c.lpszPassword, c.dwPasswordLength);
    parts.pathWithExtra = text(c.lpszUrlPath, c.dwUrlPathLength) + text(c.lpszExtraInfo, c.dwExtraInfoLength);
    parts.port = c.nPort;
    return true;
}

DWORD HttpStatus(HINTERNET request) {
    DWORD status = 0, size = sizeof(status);
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return 0;
    return status;
}

// The Content-Length header (as text: it may pass 4 GiB); 0 when the answer has none (chunked or
// delimited by the end of the connection).
int64_t ContentLength(HINTERNET request) {
    wchar_t text[32];
    DWORD size = sizeof(text);
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return 0;
    const long long value = wcstoll(text, nullptr, 10);
    return value > 0 ? value : 0;
}

void SetCredentials(HINTERNET request, const InternetSettings::Proxy& proxy) {
    InternetSetOptionW(request, INTERNET_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(proxy.user.c_str()),
                       DWORD(proxy.user.size()));
    InternetSetOptionW(request, INTERNET_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(proxy.password.c_str()),
                       DWORD(proxy.password.size()));
}

// With option 2 an HTTPS request also accepts a certificate of an unknown authority.
void RelaxCertificateChecks(HINTERNET request) {
    DWORD flags = 0, size = sizeof(flags);
    InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, &size);
    flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
             SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
    InternetSetOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof(flags));
}

// The size of an FTP file: Wine's FtpGetFileSize always answers 0, so a listing of the path stands in.
int64_t FtpListedSize(HINTERNET connection, const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    HINTERNET find = FtpFindFirstFileW(connection, path.c_str(), &found, INTERNET_FLAG_RELOAD, 0);
    if (!find) return 0;
    InternetCloseHandle(find);
    return (int64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

int64_t FtpOpenedSize(HINTERNET file) {
    DWORD high = 0;
    const DWORD low = FtpGetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return (int64_t(high) << 32) | low;
}

}  // namespace

int32_t LastDownloadJobId() { return g_lastJobId.load(); }

std::shared_ptr<DownloadJob> DownloadJob::Make(std::wstring url, std::wstring file, DownloadTarget target,
                                               int32_t options, const InternetSettings& settings,
                                               bool background) {
    auto job = std::make_shared<DownloadJob>();
    InitializeCriticalSection(&job->fileLock_);
    job->lockReady_ = true;
    job->id_ = ++g_lastJobId;
    // A fragment names a place inside the resource: the server never gets it.
    if (const size_t hash = url.find(L'#'); hash != std::wstring::npos) url.erase(hash);
    job->url_ = std::move(url);
    if (target == DownloadTarget::File) {
        const DWORD need = GetFullPathNameW(file.c_str(), 0, nullptr, nullptr);
        std::wstring full(need, L'\0');
        const DWORD got = need ? GetFullPathNameW(file.c_str(), need, full.data(), nullptr) : 0;
        if (got > 0 && got < need) {
            full.resize(got);
            file = std::move(full);
        }
    }
    job->file_ = std::move(file);
    job->target_ = target;
    job->settings_ = settings;
    job->background_ = background;
    // Nothing is ever copied into the system's cache: a large download would leave its copy there.
    job->requestFlags_ = INTERNET_FLAG_NO_CACHE_WRITE;
    if (options & 1) job->requestFlags_ |= INTERNET_FLAG_RELOAD;
    if (options & 2) {
        job->requestFlags_ |= INTERNET_FLAG_IGNORE_CERT_DATE_INVALID | INTERNET_FLAG_IGNORE_CERT_CN_INVALID;
        job->ignoreCertificates_ = true;
    }
    if ((options & 12) == 4) job->ftpFlags_ = FTP_TRANSFER_TYPE_ASCII;
    if ((options & 12) == 8) job->ftpFlags_ = FTP_TRANSFER_TYPE_BINARY;
    job->forceOnline_ = !(options & 16);
    job->done_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return job;
}

DownloadJob::~DownloadJob() {
    if (fileHandle_ != INVALID_HANDLE_VALUE) CloseHandle(fileHandle_);
    if (lockReady_) DeleteCriticalSection(&fileLock_);
}

bool DownloadJob::Start(const std::shared_ptr<DownloadJob>& job) {
    // The thread's share, released by the thread when it ends.
    auto* threadShare = new std::shared_ptr<DownloadJob>(job);
    HANDLE thread = job->done_.Valid() ? CreateThread(nullptr, kThreadStackBytes, ThreadMain, threadShare,
                                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)
                                       : nullptr;
    if (!thread) {
        delete threadShare;
        job->Finish(kDownloadOther, GetLastError());
        return false;
    }
    job->thread_.Reset(thread);
    return true;
}

DWORD WINAPI DownloadJob::ThreadMain(void* param) {
    auto* share = static_cast<std::shared_ptr<DownloadJob>*>(param);
    (*share)->Run();
    delete share;  // may destroy the job when its owner has already let go
    return 0;
}

void DownloadJob::Finish(int32_t code, DWORD extended) {
    extended_.store(code == kDownloadOk ? 0 : int32_t(extended));
    code_.store(code);
    completed_.store(true);
    if (done_.Valid()) SetEvent(done_.Get());
}

void DownloadJob::Cancel() { cancelled_.store(true); }

void DownloadJob::DiscardPartialFile() {
    EnterCriticalSection(&fileLock_);
    if (fileHandle_ != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO dispose{TRUE};
        SetFileInformationByHandle(fileHandle_, FileDispositionInfo, &dispose, sizeof(dispose));
    }
    LeaveCriticalSection(&fileLock_);
}

void DownloadJob::Run() {
    DWORD error = 0;
    const int32_t code = Transfer(error);
    // A job cancelled while it wrote its file leaves no part of it behind.
    EnterCriticalSection(&fileLock_);
    if (fileHandle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(fileHandle_);
        fileHandle_ = INVALID_HANDLE_VALUE;
        if (cancelled_.load()) DeleteFileW(file_.c_str());
    }
    LeaveCriticalSection(&fileLock_);
    Finish(code, error);
}

int32_t DownloadJob::Transfer(DWORD& error) {
    auto fail = [&error](int32_t code) {
        error = GetLastError();
        return code;
    };
    UrlParts url;
    if (!CrackUrl(url_, url)) return fail(kDownloadBadUrl);
    const bool ftp = url.scheme == INTERNET_SCHEME_FTP;
    const bool https = url.scheme == INTERNET_SCHEME_HTTPS;
    if (!ftp && !https && url.scheme != INTERNET_SCHEME_HTTP) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return fail(kDownloadBadScheme);
    }
    DWORD flags = requestFlags_ | (https ? INTERNET_FLAG_SECURE : 0);
    const InternetSettings::Proxy& proxy = ftp ? settings_.ftp : settings_.http;

    DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
    if (proxy.mode == 1) access = INTERNET_OPEN_TYPE_DIRECT;
    if (proxy.mode == 2) access = INTERNET_OPEN_TYPE_PROXY;
    InternetHandle session(InternetOpenW(settings_.userAgent.c_str(), access,
                                         proxy.mode == 2 ? proxy.proxy.c_str() : nullptr,
                                         proxy.mode == 2 ? L"<local>" : nullptr, 0));
    if (!session) return fail(kDownloadOpenFailed);
    if (forceOnline_) {
        INTERNET_CONNECTED_INFO online{INTERNET_STATE_CONNECTED, 0};
        InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &online, sizeof(online));
    }
    // The system's configuration takes the proxy road only when it names a proxy (every answer has an
    // access type; "direct" is one of them).
    bool proxyRoad = proxy.mode == 2;
    if (proxy.mode == 0) {
        INTERNET_PROXY_INFO* info = nullptr;
        DWORD size = 0;
        InternetQueryOptionW(session.Get(), INTERNET_OPTION_PROXY, nullptr, &size);
        std::vector<uint8_t> buffer(std::max<DWORD>(size, sizeof(INTERNET_PROXY_INFO)));
        size = DWORD(buffer.size());
        if (InternetQueryOptionW(session.Get(), INTERNET_OPTION_PROXY, buffer.data(), &size)) {
            info = reinterpret_cast<INTERNET_PROXY_INFO*>(buffer.data());
            proxyRoad = info->dwAccessType == INTERNET_OPEN_TYPE_PROXY;
        }
    }

    InternetHandle connection, request;
    int64_t total = 0;
    // An HTTPS request through a proxy that must accept a self-signed certificate: opening the whole URL
    // takes no security flags, so the request is made as on the direct road, on the proxy's session.
    const bool proxyRequest = proxyRoad && https && ignoreCertificates_;
    if (ftp && !proxyRoad) {
        connection.Reset(InternetConnectW(session.Get(), url.host.c_str(), url.port,
                                          url.user.empty() ? nullptr : url.user.c_str(),
                                          url.password.empty() ? nullptr : url.password.c_str(),
                                          INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0));
        if (!connection) return fail(kDownloadFtpConnect);
        const int64_t listed = FtpListedSize(connection.Get(), url.pathWithExtra);
        request.Reset(FtpOpenFileW(connection.Get(), url.pathWithExtra.c_str(), GENERIC_READ,
                                   ftpFlags_ | (requestFlags_ & INTERNET_FLAG_RELOAD), 0));
        if (!request) return fail(kDownloadFtpOpen);
        total = FtpOpenedSize(request.Get());
        if (total == 0) total = listed;
    } else if (!proxyRoad || proxyRequest) {
        const int32_t connectFailed = proxyRequest ? kDownloadProxyOpen : kDownloadHttpConnect;
        const int32_t sendFailed = proxyRequest ? kDownloadProxySend : kDownloadHttpSend;
        connection.Reset(InternetConnectW(session.Get(), url.host.c_str(), url.port,
                                          url.user.empty() ? nullptr : url.user.c_str(),
                                          url.password.empty() ? nullptr : url.password.c_str(),
                                          INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection) return fail(connectFailed);
        request.Reset(HttpOpenRequestW(connection.Get(), L"GET", url.pathWithExtra.c_str(), nullptr, nullptr,
                                       nullptr, flags, 0));
        if (!request) return fail(proxyRequest ? kDownloadProxyOpen : kDownloadHttpRequest);
        if (!proxy.user.empty()) SetCredentials(request.Get(), proxy);
        if (ignoreCertificates_ && https) RelaxCertificateChecks(request.Get());
        if (!HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0)) return fail(sendFailed);
        if (HttpStatus(request.Get()) != 200) return fail(sendFailed);
        total = ContentLength(request.Get());
    } else {
        request.Reset(InternetOpenUrlW(session.Get(), url_.c_str(), nullptr, 0, flags, 0));
        if (!request) return fail(kDownloadProxyOpen);
        DWORD type = 0, size = sizeof(type);
        InternetQueryOptionW(request.Get(), INTERNET_OPTION_HANDLE_TYPE, &type, &size);
        if (type == INTERNET_HANDLE_TYPE_FTP_FILE) {
            // An ftp:// URL comes back as an FTP file, whatever the HTTP proxy: it has no status to ask.
            total = FtpOpenedSize(request.Get());
        } else {
            // Opening the URL sent the request; it goes again only to answer the proxy's demand for
            // credentials.
            DWORD status = HttpStatus(request.Get());
            if (status == HTTP_STATUS_PROXY_AUTH_REQ && !proxy.user.empty()) {
                SetCredentials(request.Get(), proxy);
                if (!HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0)) return fail(kDownloadProxySend);
                status = HttpStatus(request.Get());
            }
            if (status != 200) return fail(kDownloadProxySend);
            total = ContentLength(request.Get());
        }
    }
    totalSize_.store(total);
    if (target_ == DownloadTarget::SizeOnly) return kDownloadOk;

    if (target_ == DownloadTarget::File) {
        EnterCriticalSection(&fileLock_);
        if (!cancelled_.load())
            fileHandle_ = CreateFileW(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD createError = GetLastError();
        LeaveCriticalSection(&fileLock_);
        if (fileHandle_ == INVALID_HANDLE_VALUE) {
            SetLastError(createError);
            return fail(kDownloadCreateFile);
        }
    } else if (total > 0 && uint64_t(total) < SIZE_MAX / 2) {
        try {
            data_.reserve(size_t(total));  // read straight into the buffer the script gets
        } catch (const std::bad_alloc&) {
        }
    }

    std::vector<uint8_t> piece(target_ == DownloadTarget::File ? kPieceBytes : 0);
    uint8_t spill[4096];
    int64_t read = 0;
    for (;;) {
        if (cancelled_.load()) return kDownloadRead;
        DWORD want = kPieceBytes;
        if (background_) {
            // Ask what is buffered first: it returns as soon as anything arrives, so that a cancel is
            // seen between the pieces of a slow stream.
            DWORD available = 0;
            if (!InternetQueryDataAvailable(request.Get(), &available, 0, 0)) return fail(kDownloadRead);
            if (available == 0) break;
            if (available < kFastStreamBytes) want = available;
            if (cancelled_.load()) return kDownloadRead;
        }
        uint8_t* into;
        if (target_ == DownloadTarget::File) {
            into = piece.data();
        } else if (data_.size() == data_.capacity() && total > 0) {
            // The announced length is in: the read that finds the end goes aside, so that the buffer
            // reserved for exactly that length never doubles.
            into = spill;
            want = std::min<DWORD>(want, sizeof(spill));
        } else {
            const size_t room = data_.capacity() - data_.size();
            if (room > 0) want = DWORD(std::min<size_t>(want, room));
            try {
                data_.resize(data_.size() + want);
            } catch (const std::bad_alloc&) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return fail(kDownloadRead);
            }
            into = data_.data() + data_.size() - want;
        }
        DWORD got = 0;
        const BOOL ok = InternetReadFile(request.Get(), into, want, &got);
        if (target_ == DownloadTarget::Memory && into != spill) data_.resize(data_.size() - (want - got));
        if (!ok) return fail(kDownloadRead);
        if (got == 0) break;
        if (into == spill) data_.insert(data_.end(), spill, spill + got);
        if (target_ == DownloadTarget::File) {
            DWORD written = 0;
            if (!WriteFile(fileHandle_, into, got, &written, nullptr) || written != got)
                return fail(kDownloadRead);
        }
        read += got;
        bytesRead_.store(read);
    }
    // A connection that ended before the announced length is a failed read, not a complete download.
    if (total > 0 && read < total) return fail(kDownloadRead);
    if (read == 0) return fail(kDownloadNothingRead);
    return kDownloadOk;
}
