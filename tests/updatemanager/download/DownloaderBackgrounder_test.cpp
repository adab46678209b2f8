#include "updatemanager/src/download/DownloaderBackgrounder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/updatemanager/support/HeldNameLookup.h"
#include "tests/updatemanager/support/LoopbackServer.h"
#include "tests/updatemanager/support/StallingServers.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/download/FileDigest.h"

using Velmaro::UpdateManager::DownloaderBackgrounder;
using Velmaro::UpdateManager::DownloadStatus;
using Velmaro::UpdateManager::GetFileSize;
using Velmaro::UpdateManager::TransferClock;
using namespace lumbra_test::updater;
using namespace std::chrono_literals;

namespace
{
// Several chunks, no repeating pattern.
std::string Payload(std::size_t size)
{
    std::string out(size, '\0');
    std::uint32_t x = 12345;
    for (auto& c : out)
    {
        x = x * 1103515245U + 12345U;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

std::string Md5(const std::string& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

bool IsFinal(DownloadStatus status)
{
    return status != DownloadStatus::Idle && status != DownloadStatus::Running;
}

// The downloader says when its status changes; the bound only ends a hang.
DownloadStatus WaitForEnd(const DownloaderBackgrounder& downloader)
{
    downloader.WaitForStatus(IsFinal, lumbra_test::kHangBound);
    return downloader.GetStatus();
}

// A reply held after `holdAfter` bytes until the test releases it.
Reply HeldReply(const std::string& body, std::size_t holdAfter)
{
    Reply reply = FileReply(body);
    reply.gate = std::make_shared<lumbra_test::updater::BodyGate>();
    reply.holdAfter = holdAfter;
    return reply;
}

const std::string kPayload = Payload(50000);

// The low-speed check's time as the test moves it: a check sleeps until the test advances the clock, and the
// test learns when the check has looked at the present time (it sleeps again, waiting for a later one).
class StepClock : public TransferClock
{
public:
    StepClock() : mAdvanced(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~StepClock() override { ::close(mAdvanced); }
    StepClock(const StepClock&) = delete;
    StepClock& operator=(const StepClock&) = delete;

    TimePoint Now() override
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mNow;
    }

    bool SleepUntil(TimePoint until, int wakeFd) override
    {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            if (mNow >= until)
                return true;
            mSleeping = true;
            mSleepingAt = mNow;
        }
        mChanged.notify_all();
        pollfd waits[2] = {{wakeFd, POLLIN, 0}, {mAdvanced, POLLIN, 0}};
        const int ready = ::poll(waits, 2, -1);
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mSleeping = false;
        }
        if (ready > 0 && (waits[0].revents & POLLIN) != 0)
            return false;
        std::uint64_t count = 0;
        const ssize_t drained = ::read(mAdvanced, &count, sizeof count);
        static_cast<void>(drained);
        return true;
    }

    // Waits until a check sleeps having looked at the clock's present time.
    bool WaitForLook()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, lumbra_test::kHangBound, [this] { return mSleeping && mSleepingAt == mNow; });
    }

    void Advance(std::chrono::seconds by)
    {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mNow += by;
        }
        const std::uint64_t one = 1;
        const ssize_t written = ::write(mAdvanced, &one, sizeof one);
        static_cast<void>(written);
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    TimePoint mNow = TimePoint() + std::chrono::hours(1);
    TimePoint mSleepingAt;
    bool mSleeping = false;
    int mAdvanced;
};

class DownloaderBackgrounderTest : public ::testing::Test
{
protected:
    DownloaderBackgrounder::Data Job(const std::string& target) const
    {
        DownloaderBackgrounder::Data data;
        data.url = server.Url(target);
        data.outputFile = folder / "installer.bin";
        data.checksum = Md5(kPayload);
        data.size = static_cast<std::int64_t>(kPayload.size());
        return data;
    }

    UpdaterLogSession log;
    LoopbackServer server;
    lumbra_test::TempFolder folder;
};
} // namespace

// One transfer each: what is on disk before, what the server answers, what the job says; then the status, the
// file, the Range the server saw and the record that explains a failure.
TEST_F(DownloaderBackgrounderTest, TransferOutcomes)
{
    const std::string altered = [] {
        std::string bytes = kPayload;
        bytes[20000] = static_cast<char>(bytes[20000] ^ 1);
        return bytes;
    }();
    Reply ignoresRange;
    ignoresRange.body = kPayload;
    Reply shortBody = FileReply(kPayload);
    shortBody.cutAfter = 30000;
    Reply alteredBody = FileReply(altered);
    Reply noLength = FileReply(kPayload);
    noLength.length = Reply::Length::Omitted;
    Reply wrongStart = StatusReply(206);
    wrongStart.headers = {{"Content-Range", "bytes 0-49999/50000"}};
    wrongStart.body = kPayload;
    Reply withAuth = FileReply(kPayload);
    withAuth.basicUser = "buyer";
    withAuth.basicPassword = "s3cret";

    const std::string prefix = kPayload.substr(0, 1000);
    const std::string size = std::to_string(kPayload.size());
    const std::string flood = Payload(6 * kPayload.size());
    const struct
    {
        const char* name;
        Reply reply;
        std::string onDisk; // file before the transfer; "-" = none
        std::int64_t offset;
        void (*tweak)(DownloaderBackgrounder::Data&);
        DownloadStatus status;
        std::string fileAfter;
        std::string range;  // Range header of the request; empty = none
        std::string record; // a line that must be in the log
    } cases[] = {
        {"whole file", FileReply(kPayload), "-", 0, nullptr, DownloadStatus::Complete, kPayload, "", ""},
        {"resume after 1000", FileReply(kPayload), prefix, 1000, nullptr, DownloadStatus::Complete, kPayload,
         "bytes=1000-", ""},
        {"600 bytes on disk, offset 1000: fetched whole", FileReply(kPayload), kPayload.substr(0, 600), 1000, nullptr,
         DownloadStatus::Complete, kPayload, "", ""},
        {"already complete (416)", FileReply(kPayload), kPayload, 50000, nullptr, DownloadStatus::Complete, kPayload,
         "bytes=50000-", ""},
        {"Range ignored: truncated, not appended", ignoresRange, prefix, 1000, nullptr, DownloadStatus::Complete,
         kPayload, "bytes=1000-", ""},
        {"206 from another start", wrongStart, prefix, 1000, nullptr, DownloadStatus::Failed, prefix, "bytes=1000-",
         ""},
        {"checksum in capitals", FileReply(kPayload), "-", 0,
         [](DownloaderBackgrounder::Data& d) { d.checksum = boost::algorithm::to_upper_copy(d.checksum); },
         DownloadStatus::Complete, kPayload, "", ""},
        {"short body", shortBody, "-", 0, nullptr, DownloadStatus::Failed, kPayload.substr(0, 30000), "",
         "installer.bin\" was cut short: the connection ended after 30000 of " + size + " bytes"},
        {"altered body", alteredBody, "-", 0, nullptr, DownloadStatus::Failed, altered, "",
         "installer.bin\" is " + Md5(altered) + " while " + Md5(kPayload) + " is expected"},
        {"description size differs", FileReply(kPayload), "-", 0, [](DownloaderBackgrounder::Data& d) { d.size += 1; },
         DownloadStatus::Failed, kPayload, "", "installer.bin\" is " + size + " while 50001 is expected"},
        {"empty checksum", FileReply(kPayload), "-", 0, [](DownloaderBackgrounder::Data& d) { d.checksum.clear(); },
         DownloadStatus::Failed, kPayload, "", "<error> Invalid expected checksum for \""},
        // Without a size the body is not bounded; a file that fails its checksum then can never verify: it goes.
        {"flood past a description of size 0", FileReply(flood), "-", 0,
         [](DownloaderBackgrounder::Data& d) { d.size = 0; }, DownloadStatus::Failed, "", "",
         "<error> Removed \"" + (folder / "installer.bin") +
             "\": it failed its checksum and the description gives no size to resume it to"},
        {"flood past a description of size -1", FileReply(flood), "-", 0,
         [](DownloaderBackgrounder::Data& d) { d.size = -1; }, DownloadStatus::Failed, "", "",
         "installer.bin\" is " + Md5(flood) + " while " + Md5(kPayload) + " is expected"},
        {"no checksum and no size", FileReply(kPayload), "-", 0,
         [](DownloaderBackgrounder::Data& d) {
             d.checksum.clear();
             d.size = 0;
         },
         DownloadStatus::Failed, "", "", "it failed its checksum and the description gives no size"},
        {"no Content-Length", noLength, "-", 0, nullptr, DownloadStatus::Failed, "", "", ""},
        {"404 keeps the partial file", StatusReply(404), prefix, 1000, nullptr, DownloadStatus::Failed, prefix,
         "bytes=1000-", ""},
        {"500 keeps the partial file", StatusReply(500), prefix, 1000, nullptr, DownloadStatus::Failed, prefix,
         "bytes=1000-", ""},
        {"user and password in the URL", withAuth, "-", 0,
         [](DownloaderBackgrounder::Data& d) { d.url.insert(d.url.find("//") + 2, "buyer:s3cret@"); },
         DownloadStatus::Complete, kPayload, "", "buyer"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.ClearJournal();
        server.SetRoute("/installer.bin", c.reply);
        auto data = Job("/installer.bin");
        std::filesystem::remove(data.outputFile);
        if (c.onDisk != "-")
            lumbra_test::WriteFile(data.outputFile, c.onDisk);
        data.offset = c.offset;
        if (c.tweak != nullptr)
            c.tweak(data);

        DownloaderBackgrounder downloader("Prod");
        downloader.Start(data);
        EXPECT_EQ(WaitForEnd(downloader), c.status);
        EXPECT_TRUE(lumbra_test::ReadFile(data.outputFile) == c.fileAfter)
            << "file has " << GetFileSize(data.outputFile) << " bytes";
        // A failure that explains itself and leaves nothing: the file is gone, not merely empty.
        if (c.fileAfter.empty() && c.status == DownloadStatus::Failed && !c.record.empty())
        {
            EXPECT_FALSE(std::filesystem::exists(data.outputFile));
        }
        const auto journal = server.Journal();
        ASSERT_EQ(journal.size(), 1U);
        EXPECT_EQ(journal[0].HeaderValue("Range"), c.range);
        if (!c.record.empty())
        {
            EXPECT_FALSE(log.LinesContaining(c.record).empty()) << c.record;
        }
        if (c.status == DownloadStatus::Complete)
        {
            EXPECT_EQ(downloader.GetComputedChecksum(), Md5(kPayload));
        }
    }
    // The three comparison records of a bad checksum, and no password anywhere.
    EXPECT_FALSE(log.LinesContaining("<info> Expected checksum is : '" + Md5(kPayload) + "'").empty());
    EXPECT_FALSE(log.LinesContaining("<info> Computed checksum is : '" + Md5(altered) + "'").empty());
    EXPECT_FALSE(log.LinesContaining("<info> Comparison :0").empty());
    EXPECT_TRUE(log.LinesContaining("s3cret").empty());
}

// Jobs that fail without anything written: other schemes at once, refused or unreachable hosts, an output file
// that cannot be created.
TEST_F(DownloaderBackgrounderTest, JobsThatCannotRunFail)
{
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/installer.bin";
    const struct
    {
        const char* name;
        std::string url;
        std::string outputFile;
        bool failsInStart;
        const char* record;
    } cases[] = {
        {"ftp", "ftp://127.0.0.1/installer.bin", "", true, "<error> Unsupported download url: ftp://"},
        {"FTP in capitals", "FTP://127.0.0.1/installer.bin", "", true, "<error> Unsupported download url: FTP://"},
        {"file", "file:///etc/hostname", "", true, "<error> Unsupported download url: file://"},
        {"plain http elsewhere", "http://192.0.2.1/installer.bin", "", false, ""},
        {"closed port", closed, "", false, ""},
        {"output folder missing", server.Url("/installer.bin"), folder / "no/such/folder/installer.bin", false,
         "<error> Error occurred while downloading http://127.0.0.1:"},
        // Opened without blocking and refused: a FIFO is not a file to download into.
        {"a FIFO at the output path", server.Url("/installer.bin"), folder / "fifo.bin", false,
         "<error> Error is cannot open the file for writing"},
    };
    ASSERT_EQ(::mkfifo((folder / "fifo.bin").c_str(), 0600), 0);
    server.SetRoute("/installer.bin", FileReply(kPayload));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto data = Job("/installer.bin");
        data.url = c.url;
        if (!c.outputFile.empty())
            data.outputFile = c.outputFile;
        DownloaderBackgrounder downloader("Prod");
        downloader.Start(data);
        if (c.failsInStart)
        {
            EXPECT_EQ(downloader.GetStatus(), DownloadStatus::Failed);
        }
        EXPECT_EQ(WaitForEnd(downloader), DownloadStatus::Failed);
        EXPECT_EQ(GetFileSize(data.outputFile), 0);
        if (c.record[0] != '\0')
        {
            EXPECT_FALSE(log.LinesContaining(c.record).empty()) << c.record;
        }
    }
    EXPECT_TRUE(server.Journal().empty());
}

// A stop during a transfer the server holds half-way returns at once (whatever the server does), with the
// partial file kept; the next start asks for the rest only.
TEST_F(DownloaderBackgrounderTest, StopThenResume)
{
    const std::string payload = Payload(40 * 8192);
    const Reply held = HeldReply(payload, 3 * 8192);
    server.SetRoute("/installer.bin", held);
    auto data = Job("/installer.bin");
    data.checksum = Md5(payload);
    data.size = static_cast<std::int64_t>(payload.size());

    DownloaderBackgrounder downloader("Prod");
    downloader.Start(data);
    ASSERT_TRUE(held.gate->WaitUntilHeld(lumbra_test::kHangBound));
    // What came before the hold reaches the downloader; then the server sends nothing more until released.
    ASSERT_TRUE(lumbra_test::WaitUntil([&] { return downloader.GetProgress() >= 3.0 / 40.0; }));
    downloader.Stop(true);
    EXPECT_EQ(downloader.GetStatus(), DownloadStatus::Stopped);
    held.gate->Release();
    const std::int64_t partial = GetFileSize(data.outputFile);
    EXPECT_EQ(partial, 3 * 8192);
    EXPECT_TRUE(lumbra_test::ReadFile(data.outputFile) == payload.substr(0, static_cast<std::size_t>(partial)));

    server.SetRoute("/installer.bin", FileReply(payload));
    data.offset = partial;
    downloader.Start(data);
    EXPECT_EQ(WaitForEnd(downloader), DownloadStatus::Complete);
    EXPECT_EQ(Velmaro::UpdateManager::ComputeFileMd5(data.outputFile), Md5(payload));
    const auto journal = server.Journal();
    ASSERT_EQ(journal.size(), 2U);
    EXPECT_EQ(journal[1].HeaderValue("Range"), "bytes=" + std::to_string(partial) + "-");
}

// A server that keeps sending, too slowly for the stall time-out ever to end the transfer: once the bytes over the
// last 30 s (of the check's clock, moved by the test) average under 1 KiB a second, the transfer fails as stalled,
// keeps its partial file, and the next start resumes from it. A transfer that is fast enough for a window goes on.
TEST_F(DownloaderBackgrounderTest, ATrickleFailsAsStalledAndKeepsItsPartialFile)
{
    const std::string payload = Payload(40 * 8192);
    const struct
    {
        std::size_t fastBytes;    // at once, before the trickle (at least a chunk: the body is known to have begun)
        bool firstWindowGoesOn;   // more than 1 KiB a second over the first window
        const char* stalledBytes; // in the window that stalls
    } cases[] = {
        {8192, false, "8192"},
        {5 * 8192, true, "0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fastBytes);
        // A byte every 20 ms after the fast part: the client's own time-out never passes.
        Reply trickle = FileReply(payload);
        trickle.dripBytes = 1;
        trickle.dripDelay = std::chrono::milliseconds(20);
        trickle.dripFrom = c.fastBytes;
        server.ClearJournal();
        server.SetRoute("/installer.bin", trickle);
        auto data = Job("/installer.bin");
        std::filesystem::remove(data.outputFile);
        data.checksum = Md5(payload);
        data.size = static_cast<std::int64_t>(payload.size());
        auto clock = std::make_shared<StepClock>();
        DownloaderBackgrounder downloader("Prod", clock);
        const std::size_t mark = log.Lines().size();
        downloader.Start(data);
        ASSERT_TRUE(clock->WaitForLook());
        ASSERT_TRUE(lumbra_test::WaitUntil([&] {
            return downloader.GetProgress() >= static_cast<double>(c.fastBytes) / static_cast<double>(payload.size());
        }));
        if (c.firstWindowGoesOn)
        {
            clock->Advance(std::chrono::seconds(31));
            ASSERT_TRUE(clock->WaitForLook());
            EXPECT_EQ(downloader.GetStatus(), DownloadStatus::Running);
        }
        clock->Advance(std::chrono::seconds(31));
        EXPECT_EQ(WaitForEnd(downloader), DownloadStatus::Failed);
        const std::string record = std::string("installer.bin\" stalled: ") + c.stalledBytes +
                                   " bytes came in whole chunks over the last 31 s, under 1024 bytes a second; the "
                                   "partial file is kept for a resume";
        const auto lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(), [&](const auto& line) {
            return line.find("<error> The transfer of \"") != std::string::npos &&
                   line.find(record) != std::string::npos;
        })) << record;
        const std::int64_t kept = GetFileSize(data.outputFile);
        EXPECT_GE(kept, static_cast<std::int64_t>(c.fastBytes));
        EXPECT_TRUE(lumbra_test::ReadFile(data.outputFile) == payload.substr(0, static_cast<std::size_t>(kept)));

        server.SetRoute("/installer.bin", FileReply(payload));
        data.offset = kept;
        downloader.Start(data);
        EXPECT_EQ(WaitForEnd(downloader), DownloadStatus::Complete);
        EXPECT_TRUE(lumbra_test::ReadFile(data.outputFile) == payload);
        const auto journal = server.Journal();
        ASSERT_EQ(journal.size(), 2U);
        EXPECT_EQ(journal[1].HeaderValue("Range"), "bytes=" + std::to_string(kept) + "-");
    }
}

// A request whose answer's head never comes whole (dripped a byte every 100 ms, so no read waits long), or whose
// host name is never answered, stalls like a slow body: 30 s of the check's clock without a body byte fail it, the
// record names the phase, and the partial file stays.
TEST_F(DownloaderBackgrounderTest, AHeadThatNeverComesFailsAsStalledInItsPhase)
{
    HeadDripServer dripping(HeadDripServer::Head::Dripped, std::chrono::milliseconds(100), false);
    HeldNameLookup lookup;
    const struct
    {
        const char* name;
        std::string url;
        std::function<bool()> waiting; // the transfer waits in its phase
        const char* phase;
    } cases[] = {
        {"head dripped", dripping.Url("/installer.bin"),
         [&] { return dripping.WaitUntilAnswering(lumbra_test::kHangBound); }, "request and answer head"},
        {"name never answered", "https://updates.stalled.test/installer.bin", [&] { return lookup.WaitUntilAsked(1); },
         "name lookup"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto data = Job("/installer.bin");
        data.url = c.url;
        lumbra_test::WriteFile(data.outputFile, kPayload.substr(0, 1000));
        data.offset = 1000;
        auto clock = std::make_shared<StepClock>();
        DownloaderBackgrounder downloader("Prod", clock);
        const std::size_t mark = log.Lines().size();
        downloader.Start(data);
        ASSERT_TRUE(c.waiting());
        ASSERT_TRUE(clock->WaitForLook());
        clock->Advance(std::chrono::seconds(31));
        EXPECT_EQ(WaitForEnd(downloader), DownloadStatus::Failed);
        const std::string record = std::string("installer.bin\" stalled in the ") + c.phase +
                                   ": no answer head within 31 s; the partial file is kept for a resume";
        const auto lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(), [&](const auto& line) {
            return line.find("<error> The transfer of \"") != std::string::npos &&
                   line.find(record) != std::string::npos;
        })) << record;
        EXPECT_TRUE(lumbra_test::ReadFile(data.outputFile) == kPayload.substr(0, 1000));
    }
    EXPECT_TRUE(dripping.WaitUntilClientsLeft(lumbra_test::kHangBound));
}

// A head cut inside a header's value is no answer, whatever cut it: the stall check (fresh and resumed), a stop or the
// server going away. The transfer fails in its phase (or stops) and the partial file stays as it was.
TEST_F(DownloaderBackgrounderTest, AHeadCutInsideAValueLeavesThePartialFileAsItWas)
{
    enum class Cut
    {
        Stall,
        Stop,
        ServerGone,
    };
    const std::string stalled =
        "installer.bin\" stalled in the request and answer head: no answer head within 31 s; the "
        "partial file is kept for a resume";
    const struct
    {
        const char* name;
        Cut cut;
        std::size_t onDisk; // bytes of the partial file before; 0: a fresh download
        DownloadStatus status;
        std::string record; // a line that must be in the log; empty: none
    } cases[] = {
        {"stalled, fresh", Cut::Stall, 0, DownloadStatus::Failed, stalled},
        {"stalled, resumed", Cut::Stall, 1000, DownloadStatus::Failed, stalled},
        {"stopped, resumed", Cut::Stop, 1000, DownloadStatus::Stopped, ""},
        {"server gone, resumed", Cut::ServerGone, 1000, DownloadStatus::Failed,
         "<error> Connection to server error:the connection ended inside the answer's head"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto dripping =
            std::make_unique<HeadDripServer>(HeadDripServer::Head::DrippedValue, std::chrono::milliseconds(100), false);
        auto data = Job("/installer.bin");
        data.url = dripping->Url("/installer.bin");
        const std::string partial = kPayload.substr(0, c.onDisk);
        std::filesystem::remove(data.outputFile);
        if (c.onDisk > 0)
            lumbra_test::WriteFile(data.outputFile, partial);
        data.offset = static_cast<std::int64_t>(c.onDisk);
        auto clock = std::make_shared<StepClock>();
        DownloaderBackgrounder downloader("Prod", clock);
        const std::size_t mark = log.Lines().size();
        downloader.Start(data);
        ASSERT_TRUE(dripping->WaitUntilAnswering(lumbra_test::kHangBound));
        switch (c.cut)
        {
        case Cut::Stall:
            ASSERT_TRUE(clock->WaitForLook());
            clock->Advance(std::chrono::seconds(31));
            break;
        case Cut::Stop:
            downloader.Stop(false);
            break;
        case Cut::ServerGone:
            dripping.reset();
            break;
        }
        EXPECT_EQ(WaitForEnd(downloader), c.status);
        const auto lines = log.Lines();
        const auto logged = [&](const std::string& text) {
            return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(),
                               [&](const auto& line) { return line.find(text) != std::string::npos; });
        };
        EXPECT_TRUE(c.record.empty() || logged(c.record)) << c.record;
        EXPECT_FALSE(logged("File transfer complete"));
        EXPECT_TRUE(lumbra_test::ReadFile(data.outputFile) == partial);
    }
}

// A body shorter than its Content-Length is no complete transfer, fresh or resumed, whether the server closes the
// connection half-way, holds it until the stall check ends it, or holds it past the client's time-out: the transfer
// fails with its own line, is neither called complete nor verified, keeps what came, and the next start resumes.
TEST_F(DownloaderBackgrounderTest, ABodyCutShortFailsWithItsOwnLineAndResumes)
{
    enum class End
    {
        Closed,
        StallCheck,
        TimeOut, // the client's own 10 s, which the downloader keeps: one case only
    };
    constexpr std::size_t kKept = 25000; // the file's bytes once the body ends
    const std::string cut = "installer.bin\" was cut short: the connection ended after 25000 of 50000 bytes; the "
                            "partial file is kept for a resume";
    // The check counts whole chunks: those before the hold.
    const auto stalled = [](std::size_t chunks) {
        return "installer.bin\" stalled: " + std::to_string(chunks * 8192) +
               " bytes came in whole chunks over the last 31 s, under 1024 bytes a second; the partial file is kept "
               "for a resume";
    };
    const struct
    {
        const char* name;
        End end;
        std::size_t onDisk; // bytes of the partial file before; 0: a fresh download
        std::string record;
    } cases[] = {
        {"closed, fresh", End::Closed, 0, cut},
        {"closed, resumed", End::Closed, 1000, cut},
        {"stall check, fresh", End::StallCheck, 0, stalled(3)},
        {"stall check, resumed", End::StallCheck, 1000, stalled(2)},
        {"time-out, resumed", End::TimeOut, 1000,
         "installer.bin\" stalled: no byte came within the client's time-out after 25000 of 50000 bytes; the partial "
         "file is kept for a resume"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.ClearJournal();
        Reply reply = c.end == End::Closed ? FileReply(kPayload) : HeldReply(kPayload, kKept - c.onDisk);
        if (c.end == End::Closed)
            reply.cutAfter = static_cast<std::int64_t>(kKept - c.onDisk);
        server.SetRoute("/installer.bin", reply);
        auto data = Job("/installer.bin");
        std::filesystem::remove(data.outputFile);
        if (c.onDisk > 0)
            lumbra_test::WriteFile(data.outputFile, kPayload.substr(0, c.onDisk));
        data.offset = static_cast<std::int64_t>(c.onDisk);
        auto clock = std::make_shared<StepClock>();
        DownloaderBackgrounder downloader("Prod", clock);
        const std::size_t mark = log.Lines().size();
        downloader.Start(data);
        if (c.end == End::StallCheck)
        {
            ASSERT_TRUE(clock->WaitForLook());
            ASSERT_TRUE(reply.gate->WaitUntilHeld(lumbra_test::kHangBound));
            const std::size_t counted = c.onDisk + (kKept - c.onDisk) / 8192 * 8192;
            ASSERT_TRUE(lumbra_test::WaitUntil([&] {
                return downloader.GetProgress() >= static_cast<double>(counted) / static_cast<double>(kPayload.size());
            }));
            clock->Advance(std::chrono::seconds(31));
        }
        EXPECT_EQ(WaitForEnd(downloader), DownloadStatus::Failed);
        if (reply.gate)
            reply.gate->Release();
        // The lines written since `from` that hold `text`.
        const auto logged = [&](std::size_t from, const std::string& text) {
            const auto lines = log.Lines();
            std::vector<std::string> found;
            std::copy_if(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), std::back_inserter(found),
                         [&](const auto& line) { return line.find(text) != std::string::npos; });
            return found;
        };
        // One line tells how the transfer ended.
        const auto ended = logged(mark, "<error> The transfer of \"");
        EXPECT_EQ(ended.size(), 1U);
        EXPECT_TRUE(!ended.empty() && ended[0].find(c.record) != std::string::npos) << c.record;
        EXPECT_TRUE(logged(mark, "File transfer complete").empty());
        EXPECT_TRUE(logged(mark, "<error> The size of ").empty());
        EXPECT_TRUE(lumbra_test::ReadFile(data.outputFile) == kPayload.substr(0, kKept))
            << "file has " << GetFileSize(data.outputFile) << " bytes";

        server.SetRoute("/installer.bin", FileReply(kPayload));
        data.offset = static_cast<std::int64_t>(kKept);
        const std::size_t resumed = log.Lines().size();
        downloader.Start(data);
        EXPECT_EQ(WaitForEnd(downloader), DownloadStatus::Complete);
        EXPECT_TRUE(lumbra_test::ReadFile(data.outputFile) == kPayload);
        EXPECT_EQ(logged(resumed, "<info> File transfer complete").size(), 1U);
        const auto journal = server.Journal();
        ASSERT_EQ(journal.size(), 2U);
        EXPECT_EQ(journal[0].HeaderValue("Range"), c.onDisk > 0 ? "bytes=" + std::to_string(c.onDisk) + "-" : "");
        EXPECT_EQ(journal[1].HeaderValue("Range"), "bytes=25000-");
    }
}

// A stop while the installer's host name is being looked up (the name server never answers) ends the transfer at
// once: the lookup is left behind, the partial file stays.
TEST_F(DownloaderBackgrounderTest, StopDuringANameLookupThatNeverEnds)
{
    HeldNameLookup lookup;
    auto data = Job("/installer.bin");
    data.url = "https://updates.stalled.test/installer.bin";
    lumbra_test::WriteFile(data.outputFile, kPayload.substr(0, 1000));
    data.offset = 1000;
    DownloaderBackgrounder downloader("Prod");
    downloader.Start(data);
    ASSERT_TRUE(lookup.WaitUntilAsked(1));
    std::future<void> stopped = std::async(std::launch::async, [&] { downloader.Stop(true); });
    if (stopped.wait_for(lumbra_test::kHangBound) != std::future_status::ready)
    {
        ADD_FAILURE() << "the stop waits for the name lookup";
        lookup.Release("");
    }
    stopped.get();
    EXPECT_EQ(downloader.GetStatus(), DownloadStatus::Stopped);
    EXPECT_TRUE(lumbra_test::ReadFile(data.outputFile) == kPayload.substr(0, 1000));
}

// Never more on disk than the description announces: an answer that announces more is refused before a byte is
// written, and the file goes.
TEST_F(DownloaderBackgrounderTest, NeverWritesPastTheAnnouncedSize)
{
    const std::string oversized = Payload(kPayload.size() + 50000);
    const struct
    {
        const char* name;
        Reply reply;
        std::int64_t offset;
    } cases[] = {
        {"Content-Length above the size", FileReply(oversized), 0},
        {"resumed answer above the size", FileReply(oversized), 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.SetRoute("/installer.bin", c.reply);
        auto data = Job("/installer.bin");
        std::filesystem::remove(data.outputFile);
        if (c.offset > 0)
            lumbra_test::WriteFile(data.outputFile, oversized.substr(0, static_cast<std::size_t>(c.offset)));
        data.offset = c.offset;
        const std::size_t mark = log.Lines().size();
        DownloaderBackgrounder downloader("Prod");
        downloader.Start(data);
        EXPECT_EQ(WaitForEnd(downloader), DownloadStatus::Failed);
        EXPECT_FALSE(std::filesystem::exists(data.outputFile));
        const auto lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(), [](const auto& line) {
            return line.find("<error> The server sends ") != std::string::npos &&
                   line.find(" while 50000 are announced") != std::string::npos;
        }));
    }
}

// A transfer posted behind a running one and then stopped (or its downloader destroyed) never runs.
TEST_F(DownloaderBackgrounderTest, PostedTransfersAreDisarmedByStopAndDestruction)
{
    const std::string slowBody = Payload(40 * 8192);
    server.SetRoute("/queued.bin", FileReply(kPayload));
    server.SetRoute("/after.bin", FileReply(kPayload));
    for (const bool destroy : {false, true})
    {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        server.ClearJournal();
        const Reply slow = HeldReply(slowBody, 8192);
        server.SetRoute("/slow.bin", slow);
        auto first = Job("/slow.bin");
        first.outputFile = folder / "slow.bin";
        first.size = static_cast<std::int64_t>(slowBody.size());
        first.checksum = Md5(slowBody);
        std::filesystem::remove(first.outputFile);
        auto queued = Job("/queued.bin");
        queued.outputFile = folder / "queued.bin";
        auto downloader = std::make_unique<DownloaderBackgrounder>("Prod");
        downloader->Start(first);
        ASSERT_TRUE(slow.gate->WaitUntilHeld(lumbra_test::kHangBound));
        downloader->Start(queued);
        if (destroy)
        {
            downloader.reset();
        }
        else
        {
            downloader->Stop(true);
            EXPECT_EQ(downloader->GetStatus(), DownloadStatus::Stopped);
            // Runs after the queued task, so that one has had its turn.
            auto after = Job("/after.bin");
            after.outputFile = folder / "after.bin";
            downloader->Start(after);
            EXPECT_EQ(WaitForEnd(*downloader), DownloadStatus::Complete);
        }
        EXPECT_FALSE(std::filesystem::exists(queued.outputFile));
        for (const auto& entry : server.Journal())
            EXPECT_NE(entry.target, "/queued.bin");
        slow.gate->Release();
    }
    EXPECT_TRUE(server.Faults().empty());
}
