// A 256 MiB installer from the loopback server to disk: the downloader against curl on the same file, run by
// run in the same process. Then a stopped transfer resumed from its partial file.

#include <benchmark/benchmark.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/updatemanager/support/LoopbackServer.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/download/DownloaderBackgrounder.h"
#include "updatemanager/src/download/FileDigest.h"

using Velmaro::UpdateManager::DownloaderBackgrounder;
using Velmaro::UpdateManager::DownloadStatus;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace
{
// 256 shifted left by 20 is 268,435,456 bytes. It is a multiple of 8, so the fill loop in Setup
// writes whole 8-byte words and never runs past the end.
constexpr std::int64_t kSize = std::int64_t{256} << 20;
constexpr double kMiB = 1024.0 * 1024.0;

// One shared fixture, built once in main: the log session, a loopback server serving the generated
// payload, a temp folder for the output files, and the payload's MD5 as hex.
struct Setup
{
    lumbra_test::updater::UpdaterLogSession log;
    lumbra_test::updater::LoopbackServer server;
    lumbra_test::TempFolder folder;
    std::string md5;

    Setup()
    {
        std::string payload(static_cast<std::size_t>(kSize), '\0');
        // A fixed seed gives the same pseudo-random payload every run, so the MD5 and the transfer
        // work do not vary between runs.
        std::uint64_t x = 88172645463325252ULL;
        for (std::size_t i = 0; i < payload.size(); i += 8)
        {
            // Each xorshift step yields one 64-bit word, stored low byte first into the next 8
            // payload bytes.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            for (std::size_t b = 0; b < 8; ++b)
                payload[i + b] = static_cast<char>(x >> (8 * b));
        }
        // The digest is taken before the payload is moved into the route at the end; after the
        // move the string can no longer be hashed.
        Poco::MD5Engine engine;
        engine.update(payload);
        md5 = Poco::DigestEngine::digestToHex(engine.digest());
        server.SetRoute("/installer.bin", lumbra_test::updater::FileReply(std::move(payload)));
    }

    // Describes one transfer of the installer to `file`, with the expected MD5 and byte count so
    // the downloader can verify what it wrote.
    DownloaderBackgrounder::Data Job(const std::string& file) const
    {
        DownloaderBackgrounder::Data data;
        data.url = server.Url("/installer.bin");
        data.outputFile = file;
        data.checksum = md5;
        data.size = kSize;
        return data;
    }
};
// Points at main's Setup only while RunSpecifiedBenchmarks runs. The benchmarks dereference it
// without a check.
Setup* gSetup = nullptr;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Polls every 100 µs while the status is Idle or Running, for at most 120 s. On timeout it returns
// the last status read, which can still be Running.
DownloadStatus WaitForEnd(const DownloaderBackgrounder& downloader)
{
    const auto deadline = Clock::now() + 120s;
    DownloadStatus status = downloader.GetStatus();
    while ((status == DownloadStatus::Idle || status == DownloadStatus::Running) && Clock::now() < deadline)
    {
        std::this_thread::sleep_for(100us);
        status = downloader.GetStatus();
    }
    return status;
}

// curl -s -o <file> <url>; answers curl's own total time (its -w figure) and the wall time around the process.
bool RunCurl(const std::string& url, const std::string& file, double& ownSeconds, double& wallSeconds)
{
    Poco::Pipe out;
    const auto start = Clock::now();
    Poco::ProcessHandle curl =
        Poco::Process::launch("curl", {"-s", "-o", file, "-w", "%{time_total}", url}, nullptr, &out, nullptr);
    Poco::PipeInputStream text(out);
    std::string figure;
    // With -s, curl writes only the -w figure to stdout, so the first token is its total time in
    // seconds. The pipe is read before wait().
    text >> figure;
    const int code = curl.wait();
    wallSeconds = Seconds(Clock::now() - start);
    ownSeconds = figure.empty() ? 0.0 : std::stod(figure);
    // A run counts only if curl exited with 0 and the file holds exactly kSize bytes.
    return code == 0 && Velmaro::UpdateManager::GetFileSize(file) == kSize;
}

// Takes the value at index size/2 after sorting. For 9 runs that is index 4, the true middle; an
// even count gives the upper of the two middle values. It needs at least one value, which the
// transfer.empty() return guarantees.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The downloader's transfer: Start until the file holds every byte (curl's figure ends after its last write
// too); `verified` also takes the verification (size and MD5 of the file). Polled every millisecond, so that
// the watch costs the contended machine little.
bool RunDownloader(DownloaderBackgrounder& downloader, const std::string& file, double& transfer, double& verified)
{
    const auto start = Clock::now();
    downloader.Start(gSetup->Job(file));
    // Ends when the file has all bytes, the job failed, or 120 s passed. The later WaitForEnd then
    // covers the verification.
    while (Velmaro::UpdateManager::GetFileSize(file) < kSize && downloader.GetStatus() != DownloadStatus::Failed &&
           Clock::now() - start < 120s)
        std::this_thread::sleep_for(1ms);
    transfer = Seconds(Clock::now() - start);
    const DownloadStatus status = WaitForEnd(downloader);
    verified = Seconds(Clock::now() - start);
    return status == DownloadStatus::Complete;
}

// One curl run and one downloader run per iteration, taking turns at going first. Manual time = the
// downloader's transfer. Figures are medians over the iterations (the machine is shared).
void BM_DownloaderVsCurl(benchmark::State& state)
{
    const std::string curlFile = gSetup->folder / "curl.bin";
    const std::string ownFile = gSetup->folder / "downloaded.bin";
    std::vector<double> curlOwn;
    std::vector<double> curlWall;
    std::vector<double> transfer;
    std::vector<double> verified;
    // One downloader serves every iteration, so each Start reuses it after the previous job ended.
    DownloaderBackgrounder downloader("Benchmark");
    for (auto _ : state)
    {
        std::filesystem::remove(curlFile);
        std::filesystem::remove(ownFile);
        double own = 0.0;
        double wall = 0.0;
        double moved = 0.0;
        double checked = 0.0;
        // The order alternates by completed runs: 0 runs means curl goes first, 1 run means the
        // downloader goes first, and so on. That spreads cache and machine-load effects over both
        // tools.
        const bool curlFirst = transfer.size() % 2 == 0;
        // When the downloader goes first, short-circuiting leaves curlOk false until the run after
        // it.
        bool curlOk = curlFirst && RunCurl(gSetup->server.Url("/installer.bin"), curlFile, own, wall);
        const bool downloadOk = RunDownloader(downloader, ownFile, moved, checked);
        if (!curlFirst)
            curlOk = RunCurl(gSetup->server.Url("/installer.bin"), curlFile, own, wall);
        if (!curlOk)
        {
            state.SkipWithError("curl failed (is it installed?)");
            break;
        }
        if (!downloadOk)
        {
            state.SkipWithError("the download did not complete");
            break;
        }
        // Only the raw transfer is reported as iteration time; verification time goes to its own
        // counter.
        state.SetIterationTime(moved);
        curlOwn.push_back(own);
        curlWall.push_back(wall);
        transfer.push_back(moved);
        verified.push_back(checked);
    }
    if (transfer.empty())
        return;
    const double mib = static_cast<double>(kSize) / kMiB;
    // With 9 iterations this reports 9 × 256 MiB moved.
    state.SetBytesProcessed(static_cast<std::int64_t>(kSize) * state.iterations());
    state.counters["downloader_MiBps"] = mib / Median(transfer);
    state.counters["downloader_verified_MiBps"] = mib / Median(verified);
    state.counters["curl_MiBps"] = mib / Median(curlOwn);
    state.counters["curl_wall_MiBps"] = mib / Median(curlWall);
    // Above 1 means the downloader beat curl. For example, curl at 2.0 s against 1.6 s gives 1.25.
    state.counters["ratio_vs_curl"] = Median(curlOwn) / Median(transfer);
    state.counters["ratio_vs_curl_wall"] = Median(curlWall) / Median(transfer);
}
BENCHMARK(BM_DownloaderVsCurl)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stop a transfer about a third of the way, then start again with the partial size: the second request must
// ask for the rest only and the file must verify. Manual time = the resumed part.
void BM_StopAndResume(benchmark::State& state)
{
    const std::string file = gSetup->folder / "resumed.bin";
    for (auto _ : state)
    {
        std::filesystem::remove(file);
        // The journal must hold only this iteration's requests, because the Range check below
        // expects exactly two entries.
        gSetup->server.ClearJournal();
        DownloaderBackgrounder downloader("Benchmark");
        auto job = gSetup->Job(file);
        downloader.Start(job);
        const auto deadline = Clock::now() + 120s;
        // Waits until at least 30% is reported, so the stop lands part way. The deadline stops an
        // endless wait if progress stalls.
        while (downloader.GetProgress() < 0.3 && Clock::now() < deadline)
            std::this_thread::sleep_for(50us);
        downloader.Stop(true);
        const std::int64_t partial = Velmaro::UpdateManager::GetFileSize(file);
        // The resume test needs a real partial file, strictly between 0 and kSize bytes, and a
        // Stopped status.
        if (downloader.GetStatus() != DownloadStatus::Stopped || partial <= 0 || partial >= kSize)
        {
            state.SkipWithError("the transfer did not stop part way");
            break;
        }
        // Resuming from the partial size should make the second request ask for an open range: a
        // partial of 90,000,000 expects "bytes=90000000-".
        job.offset = partial;
        const auto start = Clock::now();
        downloader.Start(job);
        const DownloadStatus status = WaitForEnd(downloader);
        // The timing starts at the second Start, so it measures only the resumed remainder.
        state.SetIterationTime(Seconds(Clock::now() - start));
        const auto journal = gSetup->server.Journal();
        const std::string range = journal.size() == 2 ? journal[1].HeaderValue("Range") : "";
        const bool rangeOk = range == "bytes=" + std::to_string(partial) + "-";
        const bool md5Ok = Velmaro::UpdateManager::ComputeFileMd5(file) == gSetup->md5;
        state.counters["partial_MiB"] = static_cast<double>(partial) / kMiB;
        state.counters["resume_range_ok"] = rangeOk ? 1 : 0;
        state.counters["md5_ok"] = md5Ok ? 1 : 0;
        std::cout << "resume: stopped at " << partial << " bytes; second request Range: \"" << range << "\"; status "
                  << static_cast<int>(status) << "; MD5 " << (md5Ok ? "right" : "WRONG") << '\n';
        if (status != DownloadStatus::Complete || !rangeOk || !md5Ok)
        {
            state.SkipWithError("resume check failed");
            break;
        }
    }
}
BENCHMARK(BM_StopAndResume)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try
    {
        // Building Setup inside the try means a failure while preparing the server or payload is
        // reported and exits with 1. gSetup is cleared before setup goes out of scope.
        Setup setup;
        gSetup = &setup;
        benchmark::RunSpecifiedBenchmarks();
        gSetup = nullptr;
    }
    catch (const std::exception& e)
    {
        std::cerr << "benchmark set-up failed: " << e.what() << '\n';
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
