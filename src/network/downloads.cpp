// network/downloads.cpp: built-ins of the Internet downloads family (tests: tests/scripts/network/). Every
// download runs as a DownloadJob on a thread of its own: a foreground one is waited for through the run
// loop (wait state 10, so messages, hot keys and adlib functions go on), a background one stays in the
// job list until INETCLOSE. Stopping the script cancels every job and waits for them all together.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "host/service.h"
#include "network/download_job.h"

struct NetworkState {
    InternetSettings settings;
    std::vector<std::shared_ptr<DownloadJob>> background;  // until INETCLOSE
    std::shared_ptr<DownloadJob> foreground;  // the job the running wait is for, set aside by nested waits
    std::vector<std::shared_ptr<DownloadJob>> waiting;  // foreground jobs of every wait in progress
    std::vector<std::shared_ptr<DownloadJob>> abandoned;  // foreground jobs the stopping script left
    bool stopped = false;  // the stop hook may run twice (window closed, then the run left)
};

void NetworkStateDeleter::operator()(NetworkState* state) const { delete state; }

namespace {

constexpr DWORD kCloseWaitMs = 1000;
constexpr DWORD kStopDeadlineMs = 10000;  // for all download threads together

// Script exit: every job is told to stop, then all get one deadline together. A thread still stuck in a
// read after that is abandoned, and its partial file goes when the process ends.
void StopDownloads(ScriptEngine& engine) {
    NetworkState& net = *engine.network;
    if (std::exchange(net.stopped, true)) return;
    std::vector<std::shared_ptr<DownloadJob>> jobs = net.background;
    jobs.insert(jobs.end(), net.waiting.begin(), net.waiting.end());
    jobs.insert(jobs.end(), net.abandoned.begin(), net.abandoned.end());
    for (const auto& job : jobs) {
        if (!job->Completed()) job->Cancel();
    }
    const DWORD start = GetTickCount();
    for (const auto& job : jobs) {
        const DWORD spent = GetTickCount() - start;
        if (!job->Completed())
            WaitForSingleObject(job->DoneEvent(), spent < kStopDeadlineMs ? kStopDeadlineMs - spent : 0);
        if (!job->Completed()) job->DiscardPartialFile();
    }
}

NetworkState& Network(ScriptEngine& engine) {
    if (!engine.network) {
        engine.network.reset(new NetworkState);
        engine.host.hooks.stopBackgroundTransfers.push_back(StopDownloads);
    }
    return *engine.network;
}

// Wait state 10: the foreground job has finished. Waits on its event for one poll's time itself.
WaitCheck PollDownload(ScriptEngine& engine, Variant&) {
    const DownloadJob& job = *engine.network->foreground;
    const bool done = WaitForSingleObject(job.DoneEvent(), kPollMs) != WAIT_TIMEOUT || job.Completed();
    return done ? WaitCheck::Met : WaitCheck::Pending;
}

// Runs a job in the foreground; false when the script stopped before it finished (the job is cancelled).
bool RunForeground(ScriptEngine& engine, const std::shared_ptr<DownloadJob>& job) {
    NetworkState& net = Network(engine);
    if (!DownloadJob::Start(job)) return true;
    net.waiting.push_back(job);
    engine.host.hooks.waitConditions[int(WaitState::Download)] = PollDownload;
    std::shared_ptr<DownloadJob> saved = std::exchange(net.foreground, job);
    Variant ignored;
    RunWait(engine, WaitState::Download, 0, ignored);
    net.foreground = std::move(saved);
    net.waiting.erase(std::find(net.waiting.begin(), net.waiting.end(), job));
    if (job->Completed()) return true;
    job->Cancel();
    net.abandoned.push_back(job);  // the stop waits for it with the others
    return false;
}

std::shared_ptr<DownloadJob> MakeJob(ScriptEngine& engine, const ArgumentList& args, std::wstring file,
                                     DownloadTarget target, int optionsIndex, bool background) {
    return DownloadJob::Make(std::wstring(args[0].ToTextView()), std::move(file), target,
                             ArgOptInt32(args, optionsIndex, 0), Network(engine).settings, background);
}

// @error and @extended from a finished job; the result is the failure value when its code is not 0.
int ReportJob(ScriptEngine& engine, const DownloadJob& job, Variant& result, Variant failValue) {
    if (job.Code() != kDownloadOk)
        return BuiltinFail(engine, result, job.Code(), job.Extended(), std::move(failValue));
    return kBuiltinDone;
}

int BiInetGet(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    if (args.Count() < 2) return BuiltinFail(engine, result, 1);
    const bool background = args.Has(3) && ArgBool(args, 3);
    auto job = MakeJob(engine, args, std::wstring(args[1].ToTextView()), DownloadTarget::File, 2, background);
    if (background) {
        NetworkState& net = Network(engine);
        DownloadJob::Start(job);
        net.background.push_back(job);
        result.SetInt32(job->Id());
        if (job->Completed() && job->Code() != kDownloadOk) {
            BuiltinFail(engine, result, job->Code(), job->Extended(), Variant::FromInt32(job->Id()));
        }
        return kBuiltinDone;
    }
    if (!RunForeground(engine, job)) return BuiltinFail(engine, result, kDownloadRead);
    result = Variant::FromInt64(job->BytesRead());
    return ReportJob(engine, *job, result, Variant::FromInt64(job->BytesRead()));
}

int BiInetRead(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    auto job = MakeJob(engine, args, std::wstring(), DownloadTarget::Memory, 1, false);
    if (!RunForeground(engine, job))
        return BuiltinFail(engine, result, kDownloadRead, 0, Variant::FromString(KString()));
    if (job->Code() != kDownloadOk) return ReportJob(engine, *job, result, Variant::FromString(KString()));
    const int64_t read = job->BytesRead();
    result = Variant::FromBinary(job->TakeData());
    SetExtendedInfo(engine, int32_t(read));
    return kBuiltinDone;
}

int BiInetGetSize(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    auto job = MakeJob(engine, args, std::wstring(), DownloadTarget::SizeOnly, 1, false);
    if (!RunForeground(engine, job)) return BuiltinFail(engine, result, kDownloadRead);
    result = Variant::FromInt64(job->TotalSize());
    return ReportJob(engine, *job, result, Variant::FromInt64(job->TotalSize()));
}

Variant JobItem(const DownloadJob& job, int32_t index) {
    switch (index) {
        case 0: return Variant::FromInt64(job.BytesRead());
        case 1: return Variant::FromInt64(job.TotalSize());
        case 2: return Variant::FromBool(job.Completed());
        case 3: return Variant::FromBool(job.Completed() && job.Code() == kDownloadOk);
        case 4: return Variant::FromInt32(job.Completed() ? job.Code() : 0);
        default: return Variant::FromInt32(job.Completed() ? job.Extended() : 0);
    }
}

int BiInetGetInfo(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const int32_t index = ArgOptInt32(args, 1, -1);
    const DownloadJob* found = nullptr;
    if (args.Count() >= 1 && index >= -1 && index <= 5 && engine.network) {
        const int32_t id = ArgInt32(args, 0);
        for (const auto& job : engine.network->background) {
            if (job->Id() == id) found = job.get();
        }
    }
    if (!found) return BuiltinFail(engine, result, 1, 0, Variant::FromString(KString()));
    if (index >= 0) {
        result = JobItem(*found, index);
        return kBuiltinDone;
    }
    result = Variant::MakeArray({6});
    for (int32_t i = 0; i < 6; ++i) result.Array().Write(i) = JobItem(*found, i);
    return kBuiltinDone;
}

int BiInetClose(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    result.SetBool(false);
    if (!engine.network) return kBuiltinDone;
    const int32_t id = ArgInt32(args, 0);
    auto& jobs = engine.network->background;
    for (auto it = jobs.begin(); it != jobs.end();) {
        if ((*it)->Id() != id) {
            ++it;
            continue;
        }
        // The thread sees the cancel between pieces and deletes its partial file; a server that stalls
        // a read keeps it a while longer, holding its own share of the job.
        const std::shared_ptr<DownloadJob> job = *it;
        it = jobs.erase(it);
        if (!job->Completed()) {
            job->Cancel();
            WaitForSingleObject(job->DoneEvent(), kCloseWaitMs);
        }
        result.SetBool(true);
    }
    return kBuiltinDone;
}

void SetProxy(const ArgumentList& args, InternetSettings::Proxy& proxy) {
    const int32_t mode = ArgInt32(args, 0);
    proxy.mode = mode == 1 || mode == 2 ? mode : 0;
    if (args.Has(1)) proxy.proxy = args[1].ToTextView();
    if (args.Has(2)) proxy.user = args[2].ToTextView();
    if (args.Has(3)) proxy.password = args[3].ToTextView();
}

int BiHttpSetProxy(ScriptEngine& engine, ArgumentList& args, Variant&) {
    SetProxy(args, Network(engine).settings.http);
    return kBuiltinDone;
}

int BiFtpSetProxy(ScriptEngine& engine, ArgumentList& args, Variant&) {
    SetProxy(args, Network(engine).settings.ftp);
    return kBuiltinDone;
}

int BiHttpSetUserAgent(ScriptEngine& engine, ArgumentList& args, Variant&) {
    std::wstring agent(args[0].ToTextView());
    Network(engine).settings.userAgent = agent.empty() ? L"Korvex" : std::move(agent);
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kDownloadRows[] = {
    // name                     min  max handler
    {L"FTPSETPROXY",          1,   4, BiFtpSetProxy},
    {L"HTTPSETPROXY",         1,   4, BiHttpSetProxy},
    {L"HTTPSETUSERAGENT",     1,   1, BiHttpSetUserAgent},
    {L"INETCLOSE",            1,   1, BiInetClose},
    {L"INETGET",              1,   4, BiInetGet},
    {L"INETGETINFO",          0,   2, BiInetGetInfo},
    {L"INETGETSIZE",          1,   2, BiInetGetSize},
    {L"INETREAD",             1,   2, BiInetRead},
};
std::span<const BuiltinRow> DownloadBuiltins() { return kDownloadRows; }
