// network/download_job.h: one HTTP, HTTPS or FTP request run on a thread of its own, for the download
// built-ins. The job is shared between its owner and its thread, so either may let go first; the thread
// owns every Internet handle and the target file, and never touches a script value or the engine. The
// counters and codes are atomic: the script reads them while the thread changes them.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/win_handles.h"

// Proxy and user-agent settings: the script's, copied into each job when it is made.
struct InternetSettings {
    struct Proxy {
        int32_t mode = 0;  // 0 the system's configuration, 1 direct, 2 the proxy named here
        std::wstring proxy, user, password;
    };
    Proxy http, ftp;
    std::wstring userAgent = L"Korvex";
};

// Job codes, passed to the script as @error.
enum DownloadCode : int32_t {
    kDownloadOk = 0,
    kDownloadBadUrl = 1,
    kDownloadBadScheme = 2,
    kDownloadOpenFailed = 3,
    kDownloadOther = 4,
    kDownloadHttpConnect = 11,
    kDownloadHttpRequest = 12,
    kDownloadHttpSend = 13,
    kDownloadFtpConnect = 21,
    kDownloadFtpOpen = 22,
    kDownloadCreateFile = 31,
    kDownloadRead = 32,
    kDownloadNothingRead = 33,
    kDownloadProxyOpen = 41,
    kDownloadProxySend = 42,
};

enum class DownloadTarget { File, Memory, SizeOnly };

class DownloadJob {
public:
    // A job with the next id of the process (ids count every job made, from 1). A relative file name is
    // made absolute now: a background job creates the file later, when the folder may have changed.
    static std::shared_ptr<DownloadJob> Make(std::wstring url, std::wstring file, DownloadTarget target,
                                             int32_t options, const InternetSettings& settings,
                                             bool background);

    DownloadJob() = default;  // for Make only
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;
    ~DownloadJob();

    // Starts the job's thread; false (code 4 recorded, the job completed) when it cannot start.
    static bool Start(const std::shared_ptr<DownloadJob>& job);

    int32_t Id() const { return id_; }
    bool Completed() const { return completed_.load(); }
    int32_t Code() const { return code_.load(); }
    int32_t Extended() const { return extended_.load(); }
    int64_t BytesRead() const { return bytesRead_.load(); }
    int64_t TotalSize() const { return totalSize_.load(); }
    // Signalled once the codes are final.
    HANDLE DoneEvent() const { return done_.Get(); }
    // The bytes of a finished memory job, handed over once.
    std::vector<uint8_t> TakeData() { return std::move(data_); }

    // The owner lets go of a job that may still run: the thread stops at its next piece (a read that
    // the server stalls cannot be interrupted), closes its handles and deletes the partial file.
    void Cancel();
    // Script exit after the stop deadline: a thread still stuck in a read gets no chance to delete the
    // partial file itself, so the file is marked for deletion when its handle closes (at the latest when
    // the process ends).
    void DiscardPartialFile();

private:
    static DWORD WINAPI ThreadMain(void* param);
    void Run();
    int32_t Transfer(DWORD& error);  // the job's code; error gets the system's error of a failure
    void Finish(int32_t code, DWORD extended);

    std::wstring url_, file_;
    DownloadTarget target_ = DownloadTarget::File;
    InternetSettings settings_;
    DWORD requestFlags_ = 0;
    DWORD ftpFlags_ = 0;
    bool ignoreCertificates_ = false;
    bool forceOnline_ = true;
    bool background_ = false;
    int32_t id_ = 0;

    std::atomic<bool> completed_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<int32_t> code_{0};
    std::atomic<int32_t> extended_{0};
    std::atomic<int64_t> bytesRead_{0};  // 64-bit stores are two stores on i686 unless atomic
    std::atomic<int64_t> totalSize_{0};
    std::vector<uint8_t> data_;  // the thread's until the job completes
    UniqueHandle done_;
    UniqueHandle thread_;

    CRITICAL_SECTION fileLock_;  // the target file's handle, between the thread and DiscardPartialFile
    HANDLE fileHandle_ = INVALID_HANDLE_VALUE;
    bool lockReady_ = false;
};

// The last job id handed out (for tests of the counter); 0 before the first.
int32_t LastDownloadJobId();
