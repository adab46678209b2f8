// The program `updater` end to end in a virtual X server. Server A (the loopback server program) serves the
// installer script; server B serves the product description that names A's URL, the script's size and MD5;
// LUMBRA_UPDATER_SERVER_URL points the updater at B. The installer script journals its arguments and exits
// with the code of a file the test writes; the relaunch script records the arguments it was started with.
// Screenshots probe the window; clicks go through the X server's test extension.

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScreenShot.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XInput.h"
#include "tests/updatemanager/support/LoopbackServer.h"
#include "tests/updatemanager/support/StallingServers.h"
#include "updatemanager/src/download/FileDigest.h"
#include "updater/src/CommandLine.h"
#include "updater/src/UpdaterLookAndFeel.h"
#include "updater/src/UpdaterPanel.h"

namespace
{
using lumbra_test::ChildProcess;
using lumbra_test::Rgb;
using lumbra_test::ScreenShot;
using namespace std::chrono_literals;

const Rgb kLightBlue{0xAD, 0xD8, 0xE6};
constexpr std::size_t kInstallerSize = 200 * 1024;
// A held installer keeps coming at 1.5 KiB a second, above the updater's stall limits (a quiet 10 s, under 1 KiB a
// second over 30 s): the rest lasts longer than any wait of the test, however slow the machine is meanwhile.
constexpr const char* kHeldPace = " keepalive=1536:1000";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text, bool executable = false)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    if (executable)
        ::chmod(path.c_str(), 0700);
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// Waits for what the programs bring about; the bound only ends a hang.
bool WaitFor(const std::function<bool()>& done)
{
    return lumbra_test::WaitUntil(done, lumbra_test::kHangBound,
                                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
}

// The top-left corner of the top-level window of that name on the screen; false when there is none. The tree
// listing reads the name as the window set it (UTF-8); "xwininfo -name" would not find it.
bool FindWindow(const std::string& name, juce::Point<int>& origin)
{
    std::string text;
    if (!lumbra_test::RunCommand("xwininfo -root -children 2>/dev/null", text))
        return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        // '     0x200006 "Auto Update": ()  300x100+490+462  +490+462': the last "+x+y" is absolute.
        if (line.find("\"" + name + "\":") == std::string::npos)
            continue;
        int x = 0;
        int y = 0;
        const auto at = line.rfind(" +");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, " +%d+%d", &x, &y) == 2)
        {
            origin = {x, y};
            return true;
        }
    }
    return false;
}

bool gCloseRequestFailed = false;

// Asks the top-level window of that name to close, as a window manager's close button does (WM_DELETE_WINDOW);
// false when there is no such window. The window may go between the listing and the request (an earlier request
// closed it, or it is being made again): that error is no test's, and the request then counts as not sent.
bool RequestWindowClose(const std::string& name)
{
    std::string text;
    if (!lumbra_test::RunCommand("xwininfo -root -children 2>/dev/null", text))
        return false;
    std::istringstream lines(text);
    std::string line;
    unsigned long id = 0;
    while (std::getline(lines, line) && id == 0)
        if (line.find("\"" + name + "\":") != std::string::npos)
            id = std::strtoul(line.c_str(), nullptr, 16);
    Display* display = id == 0 ? nullptr : XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(id);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    gCloseRequestFailed = false;
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        gCloseRequestFailed = true;
        return 0;
    });
    const bool sent = XSendEvent(display, static_cast<Window>(id), False, NoEventMask, &event) != 0;
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent && !gCloseRequestFailed;
}

// Watches the screen for the first top-level window of a name to be shown, and asks that very window to close the
// moment it shows (as a window manager's close button does). Watching starts with the constructor, so a window
// shown after it is never missed.
class CloseAsItFirstShows
{
public:
    explicit CloseAsItFirstShows(std::string name) : mName(std::move(name)), mDisplay(XOpenDisplay(nullptr))
    {
        if (mDisplay == nullptr)
            return;
        XSelectInput(mDisplay, DefaultRootWindow(mDisplay), SubstructureNotifyMask);
        XSync(mDisplay, False);
    }
    ~CloseAsItFirstShows()
    {
        if (mDisplay != nullptr)
            XCloseDisplay(mDisplay);
    }
    CloseAsItFirstShows(const CloseAsItFirstShows&) = delete;
    CloseAsItFirstShows& operator=(const CloseAsItFirstShows&) = delete;

    // Waits for the window to be shown and sends the close request to it; false when none showed within the bound.
    bool Close()
    {
        if (mDisplay == nullptr)
            return false;
        // The window may be gone by the time it is asked its name or sent the request: that error is no test's.
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const bool sent = lumbra_test::WaitUntil([this] { return Look(); }, lumbra_test::kHangBound,
                                                 [this] {
                                                     pollfd input{ConnectionNumber(mDisplay), POLLIN, 0};
                                                     ::poll(&input, 1, 20);
                                                 });
        XSync(mDisplay, False);
        XSetErrorHandler(previous);
        return sent;
    }

private:
    // Takes the events at hand; true once the request went to the window of that name.
    bool Look()
    {
        while (XPending(mDisplay) > 0)
        {
            XEvent event{};
            XNextEvent(mDisplay, &event);
            if (event.type != MapNotify || !Named(event.xmap.window))
                continue;
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = event.xmap.window;
            close.xclient.message_type = XInternAtom(mDisplay, "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] = static_cast<long>(XInternAtom(mDisplay, "WM_DELETE_WINDOW", False));
            close.xclient.data.l[1] = CurrentTime;
            XSendEvent(mDisplay, event.xmap.window, False, NoEventMask, &close);
            XFlush(mDisplay);
            return true;
        }
        return false;
    }

    bool Named(Window window)
    {
        XTextProperty name{};
        if (XGetWMName(mDisplay, window, &name) == 0 || name.value == nullptr)
            return false;
        const bool same = std::string(reinterpret_cast<const char*>(name.value), name.nitems) == mName;
        XFree(name.value);
        return same;
    }

    std::string mName;
    Display* mDisplay;
};

class UpdaterRun : public ::testing::Test
{
protected:
    UpdaterRun()
    {
        std::filesystem::create_directories(mTemp / "home");
        std::filesystem::create_directories(Downloads());
        WriteText(mTemp / "relaunch.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + mTemp / "relaunch.out" + "\n", true);
        mInstaller = Script("0");
    }
    ~UpdaterRun() override
    {
        mUpdater.Kill();
        mServerB.Stop();
        mServerA.Stop();
    }

    // An installer script of kInstallerSize bytes: journals "$#:$*" and exits with the code in install.exit.
    // `tag` makes scripts of equal size with other bytes.
    std::string Script(const std::string& tag) const
    {
        std::string script = "#!/bin/sh\n# " + tag + "\nprintf '%s:%s\\n' \"$#\" \"$*\" >> " +
                             mTemp / "install.journal" + "\nexit \"$(cat " + mTemp / "install.exit" +
                             " 2>/dev/null || echo 0)\"\n";
        while (script.size() < kInstallerSize)
            script += "# padding so that a slow server needs a while to send it\n";
        script.resize(kInstallerSize - 1);
        return script + "\n";
    }

    std::string Downloads() const { return mTemp / "Downloads"; }

    // Server A with the installer (held half-way until the test releases it when `held`; `options` added to
    // its route), then the description on server B.
    void StartServers(bool held, const std::string& checksum = "", const std::string& options = "")
    {
        WriteText(mTemp / "install.sh", mInstaller);
        WriteText(mTemp / "routes_a", std::string("/files/install.sh file install.sh") +
                                          (held ? " hold=" + std::to_string(kInstallerSize / 2) + kHeldPace : "") +
                                          options + "\n");
        const int portA = StartServer(mServerA, "a");
        ASSERT_GT(portA, 0);
        StartDescription("http://127.0.0.1:" + std::to_string(portA), checksum);
    }

    // Server A as a peer that never lets the download's connection get going (`stall`: the server program's
    // arguments instead of routes), then the description naming it with `scheme` on server B; answers A's port.
    int StartStalledServers(const std::vector<std::string>& stall, const std::string& scheme)
    {
        WriteText(mTemp / "install.sh", mInstaller);
        const int portA = StartServer(mServerA, "a", stall);
        EXPECT_GT(portA, 0);
        StartDescription(scheme + "://127.0.0.1:" + std::to_string(portA), "");
        return portA;
    }

    // Server B with the description of the installer at `base` (its MD5 unless `checksum` is given).
    void StartDescription(const std::string& base, const std::string& checksum)
    {
        const std::string md5 =
            checksum.empty() ? Velmaro::UpdateManager::ComputeFileMd5(mTemp / "install.sh") : checksum;
        WriteText(mTemp / "reply.json",
                  R"({"total": 1, "resources": [{"product_sku": "S", "name": "Demo", "version": "1.0.0.1", )"
                  R"("permalink": ")" +
                      base + R"(/files/install.sh", "size": ")" + std::to_string(kInstallerSize) +
                      R"(", "checksum": ")" + md5 + R"(", "resources_site_link": ")" + base + R"(/site"}]})");
        WriteText(mTemp / "routes_b", "/api/resources/soft/S/windows/latest json reply.json\n");
        mPortB = StartServer(mServerB, "b");
        ASSERT_GT(mPortB, 0);
    }

    // Starts the server program on routes_<name> (or on `options` instead); answers its port, 0 when it did not
    // say it in time.
    int StartServer(ChildProcess& server, const std::string& name, const std::vector<std::string>& options = {})
    {
        const std::string out = mTemp / ("server_" + name + ".out");
        std::vector<std::string> argv{lumbra_test::EnvPath("LUMBRA_UPDATER_TEST_SERVER")};
        if (options.empty())
            argv.insert(argv.end(), {"--routes", mTemp / ("routes_" + name)});
        argv.insert(argv.end(), options.begin(), options.end());
        if (!server.Start(argv, ServerEnvironment(), out, mTemp / ("server_" + name + ".err")))
            return 0;
        int port = 0;
        WaitFor([&] {
            const std::string text = ReadText(out);
            if (text.rfind("port ", 0) == 0 && text.find('\n') != std::string::npos)
                port = std::atoi(text.c_str() + 5);
            return port > 0;
        });
        return port;
    }

    // The children's own environment, with the sanitizers' options of the test's (a checked build's children
    // are checked too).
    std::vector<std::string> ServerEnvironment() const
    {
        std::vector<std::string> env{"TZ=UTC", "HOME=" + mTemp / "home"};
        Inherit(env, {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"});
        return env;
    }

    static void Inherit(std::vector<std::string>& env, std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
    }

    // Starts `updater` with these arguments against server B (or `serverUrl`).
    void StartUpdater(const std::vector<std::string>& arguments, const std::string& serverUrl = "")
    {
        std::vector<std::string> argv{lumbra_test::EnvPath("LUMBRA_UPDATER_PROGRAM")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env{"HOME=" + mTemp / "home", "XDG_DOWNLOAD_DIR=" + Downloads(), "TZ=UTC",
                                     "LUMBRA_UPDATER_SERVER_URL=" + (serverUrl.empty()
                                                                         ? "http://127.0.0.1:" + std::to_string(mPortB)
                                                                         : serverUrl)};
        Inherit(env,
                {"DISPLAY", "XAUTHORITY", "PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"});
        for (const std::string& entry : mUpdaterEnv)
        {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            env.erase(std::remove_if(env.begin(), env.end(),
                                     [&name](const std::string& given) { return given.rfind(name, 0) == 0; }),
                      env.end());
            env.push_back(entry);
        }
        ASSERT_TRUE(mUpdater.Start(argv, env, mTemp / "updater.out", mTemp / "updater.err"));
    }

    // The updater's exit code; a run past the bound is killed and fails the test.
    int WaitForUpdater()
    {
        int code = -2;
        if (!mUpdater.Wait(lumbra_test::kHangBound, code))
        {
            mUpdater.Kill();
            const std::string log = Log();
            ADD_FAILURE() << "updater still running (hung); stderr: " << ReadText(mTemp / "updater.err")
                          << "\nlog: " << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        }
        else if (code < 0)
            ADD_FAILURE() << "updater ended by a signal; stderr: " << ReadText(mTemp / "updater.err");
        return code;
    }

    void StartNormalRun() { StartUpdater({"--product-sku", "S", "--", mTemp / "relaunch.sh", "a b", "c"}); }

    std::string Log() const
    {
        std::string text;
        const std::string folder = mTemp / "home/updatemanager/logs";
        if (Exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                text += ReadText(entry.path().string());
        return text;
    }

    // Screenshots until the window is shown and the probe at `offset` inside it matches `colour`; on failure
    // the last picture is kept under build/test-artifacts/updater/.
    bool WaitForPixel(juce::Point<int> offset, Rgb colour, juce::Point<int>& origin)
    {
        ScreenShot shot;
        bool found = false;
        const bool matched = WaitFor([&] {
            found = FindWindow("Auto Update", origin);
            return found && shot.Take() &&
                   lumbra_test::Near(shot.At(origin.x + offset.x, origin.y + offset.y), colour, 8);
        });
        if (!matched)
        {
            ADD_FAILURE() << "window " << (found ? "found at " + origin.toString() : std::string("not found"))
                          << ", probe " << shot.At(origin.x + offset.x, origin.y + offset.y) << ", expected " << colour;
            KeepPicture(shot, "updater_failed_probe.png");
        }
        return matched;
    }

    static void KeepPicture(const ScreenShot& shot, const std::string& name)
    {
        const std::string folder = std::string(lumbra_test::EnvPath("LUMBRA_BINARY_DIR")) + "/test-artifacts/updater";
        std::filesystem::create_directories(folder);
        shot.SavePng(folder + "/" + name);
    }

    // Preloads the name server that never answers (StalledLookup.cpp) into the updater, and journals its lookups to
    // the file "lookups".
    void PreloadStalledLookup()
    {
        mUpdaterEnv = {"LD_PRELOAD=" + std::string(lumbra_test::EnvPath("LUMBRA_UPDATER_STALLED_LOOKUP")),
                       "LUMBRA_TEST_LOOKUP_JOURNAL=" + mTemp / "lookups"};
        // The address checks' runtime would otherwise insist on being loaded first.
        const char* asan = std::getenv("ASAN_OPTIONS");
        mUpdaterEnv.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                              "verify_asan_link_order=0");
    }

    lumbra_test::TempFolder mTemp;
    std::vector<std::string> mUpdaterEnv; // added to the updater's environment, in place of the same names
    std::string mInstaller;
    ChildProcess mServerA;
    ChildProcess mServerB;
    int mPortB = 0;
    ChildProcess mUpdater;
};

TEST_F(UpdaterRun, DownloadsInstallsSilentlyOnceAndRelaunchesWithTheArgumentsAsGiven)
{
    StartServers(false);
    StartNormalRun();
    EXPECT_EQ(WaitForUpdater(), 0);
    EXPECT_EQ(ReadText(mTemp / "install.journal"), "1:/SILENT\n");
    EXPECT_EQ(ReadText(mTemp / "relaunch.out"), "a b\nc\n");
    EXPECT_TRUE(std::filesystem::is_empty(Downloads())) << "the clean-up removes the installer and its confirm file";
}

TEST_F(UpdaterRun, RelaunchThatCannotStartEndsWithOne)
{
    StartServers(false);
    StartUpdater({"--product-sku", "S", "--", mTemp / "missing/program", "x"});
    EXPECT_EQ(WaitForUpdater(), 1);
    EXPECT_EQ(ReadText(mTemp / "install.journal"), "1:/SILENT\n");
    EXPECT_NE(Log().find("Could not relaunch " + mTemp / "missing/program"), std::string::npos);
}

// The download is held half-way until the picture is taken: the bar is known to be part filled meanwhile.
TEST_F(UpdaterRun, SlowDownloadFillsTheBarInLightBlue)
{
    StartServers(true);
    StartNormalRun();
    EXPECT_TRUE(WaitFor(
        [this] { return ReadText(mTemp / "server_a.out").find("held /files/install.sh") != std::string::npos; }));
    juce::Point<int> origin;
    EXPECT_TRUE(WaitForPixel({12, 60}, kLightBlue, origin));
    EXPECT_TRUE(mServerA.Send("release\n"));
    EXPECT_EQ(WaitForUpdater(), 0);
    EXPECT_EQ(ReadText(mTemp / "relaunch.out"), "a b\nc\n");
}

// How the installer's transfer stalls when the window is closed: each would take hours, and none goes quiet long
// enough for a time-out.
enum class Stall
{
    BodyDripped,      // a byte every 100 ms
    HandshakeDripped, // the TLS handshake, a byte a second
    ConnectPending,   // the connect never completes
    NameUnanswered,   // the installer's host name is looked up from a name server that never answers
};

class UpdaterClose : public UpdaterRun, public ::testing::WithParamInterface<Stall>
{
};

// Closing the window while the installer's transfer stalls ends the program at once: the transfer is aborted, not
// waited for. The time from the close to the end is recorded ("close_to_end_ms"), never judged.
TEST_P(UpdaterClose, ClosingTheWindowDuringAStalledDownloadEndsTheProgram)
{
    std::function<bool()> stalled;
    switch (GetParam())
    {
    case Stall::BodyDripped:
        StartServers(false, "", " drip=1:100");
        stalled = [this] {
            return WaitFor([this] { return Log().find("Http request to path:") != std::string::npos; });
        };
        break;
    case Stall::HandshakeDripped:
        StartStalledServers({"--handshake-drip", "1000"}, "https");
        stalled = [this] {
            return WaitFor([this] { return ReadText(mTemp / "server_a.out").find("dripping") != std::string::npos; });
        };
        break;
    case Stall::ConnectPending:
    {
        const int port = StartStalledServers({"--unanswered-connect"}, "http");
        stalled = [port] {
            return lumbra_test::updater::WaitUntilConnecting(static_cast<std::uint16_t>(port), lumbra_test::kHangBound);
        };
        break;
    }
    case Stall::NameUnanswered:
        WriteText(mTemp / "install.sh", mInstaller);
        StartDescription("https://updates.stalled.test", "");
        PreloadStalledLookup();
        stalled = [this] {
            return WaitFor([this] { return ReadText(mTemp / "lookups") == "lookup updates.stalled.test\n"; });
        };
        break;
    }
    StartNormalRun();
    juce::Point<int> origin;
    ASSERT_TRUE(WaitFor([&] { return FindWindow("Auto Update", origin); }))
        << "stderr: " << ReadText(mTemp / "updater.err") << "\nlog: " << Log();
    ASSERT_TRUE(stalled());
    // A close request that reaches the window before it takes them, or while the window is made again (it is when
    // "always on top" goes off), is lost: it is given again now and then, and the program's end is what counts.
    const auto firstClose = std::chrono::steady_clock::now();
    auto closed = firstClose;
    RequestWindowClose("Auto Update");
    int code = -2;
    int idle = 0;
    int requests = 1;
    EXPECT_TRUE(lumbra_test::WaitUntil([&] { return mUpdater.Wait(0ms, code); }, lumbra_test::kHangBound,
                                       [&] {
                                           std::this_thread::sleep_for(5ms);
                                           if (++idle % 200 == 0 && RequestWindowClose("Auto Update"))
                                           {
                                               closed = std::chrono::steady_clock::now();
                                               ++requests;
                                           }
                                       }))
        << Log();
    // From the first and from the last close request sent (an earlier one may have been lost) to the end seen here.
    const auto ended = std::chrono::steady_clock::now();
    const auto milliseconds = [](std::chrono::steady_clock::duration span) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
    };
    RecordProperty("first_close_to_end_ms", milliseconds(ended - firstClose));
    RecordProperty("close_to_end_ms", milliseconds(ended - closed));
    RecordProperty("close_requests", requests);
    EXPECT_EQ(code, 0);
    EXPECT_NE(Log().find("Terminate UpdateManager"), std::string::npos);
    EXPECT_FALSE(Exists(mTemp / "install.journal"));
    EXPECT_FALSE(Exists(mTemp / "relaunch.out"));
}

std::string StallName(const ::testing::TestParamInfo<Stall>& stall)
{
    switch (stall.param)
    {
    case Stall::BodyDripped:
        return "BodyDripped";
    case Stall::HandshakeDripped:
        return "HandshakeDripped";
    case Stall::ConnectPending:
        return "ConnectPending";
    case Stall::NameUnanswered:
        return "NameUnanswered";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Stalls, UpdaterClose,
                         ::testing::Values(Stall::BodyDripped, Stall::HandshakeDripped, Stall::ConnectPending,
                                           Stall::NameUnanswered),
                         StallName);

// One close, sent the moment the window first shows, ends the program: the window is never made again under it. The
// time from that close to the end is recorded ("close_to_end_ms"), never judged.
TEST_F(UpdaterRun, FirstCloseAsTheWindowShowsEndsTheProgram)
{
    StartServers(true);
    CloseAsItFirstShows closer("Auto Update");
    StartNormalRun();
    ASSERT_TRUE(closer.Close());
    const auto closed = std::chrono::steady_clock::now();
    int code = -2;
    const bool ended = mUpdater.Wait(lumbra_test::kHangBound, code);
    const auto span = std::chrono::steady_clock::now() - closed;
    EXPECT_TRUE(ended) << "the close was lost; log: " << Log();
    RecordProperty("close_to_end_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count()));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Exists(mTemp / "install.journal"));
    EXPECT_FALSE(Exists(mTemp / "relaunch.out"));
}

TEST_F(UpdaterRun, BadCommandLinePrintsTheUsageLine)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--product-sku"}, {"--product-sku", ""}, {"--", "--product-sku", "S"}})
    {
        SCOPED_TRACE(arguments.size());
        StartUpdater(arguments, "http://127.0.0.1:1");
        EXPECT_EQ(WaitForUpdater(), 1);
        EXPECT_EQ(ReadText(mTemp / "updater.out"), std::string(Velmaro::Updater::kUsageLine) + "\n");
    }
    EXPECT_FALSE(Exists(mTemp / "home/updatemanager")) << "no engine was started";
}

TEST_F(UpdaterRun, StoppedServerEndsWithOneAndNoWindow)
{
    StartUpdater({"--product-sku", "S", "--", mTemp / "relaunch.sh"},
                 "http://127.0.0.1:" + std::to_string(lumbra_test::updater::ClosedLoopbackPort()));
    bool windowSeen = false;
    int code = -2;
    WaitFor([&] {
        juce::Point<int> origin;
        windowSeen = windowSeen || FindWindow("Auto Update", origin);
        return mUpdater.Wait(0ms, code);
    });
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(windowSeen);
    EXPECT_NE(Log().find("Could not connect to resources server."), std::string::npos);
    EXPECT_FALSE(Exists(mTemp / "relaunch.out"));
}

TEST_F(UpdaterRun, FailedInstallShowsTheButtonsAndNeverRunsSwappedBytes)
{
    WriteText(mTemp / "install.exit", "1\n");
    StartServers(false);
    StartNormalRun();

    // What the panel shows with its buttons, painted here with the same look over the window's grey.
    juce::ScopedJuceInitialiser_GUI gui;
    Velmaro::Updater::UpdaterLookAndFeel look;
    Velmaro::Updater::UpdaterPanel reference("main", {}, {});
    reference.setLookAndFeel(&look);
    reference.setSize(300, 100);
    reference.SetMessage("Install failed.");
    reference.ShowButtons(true);
    juce::Image expected(juce::Image::RGB, 300, 100, true);
    {
        juce::Graphics g(expected);
        g.fillAll(juce::Colour(0xFFD3D3D3));
        reference.paintEntireComponent(g, false);
    }
    reference.setLookAndFeel(nullptr);
    const auto colourAt = [&expected](juce::Point<int> at) {
        const juce::Colour c = expected.getPixelAt(at.x, at.y);
        return Rgb{c.getRed(), c.getGreen(), c.getBlue()};
    };
    const juce::Point<int> launchCentre{75, 63};
    const juce::Point<int> quitCentre{225, 63};
    const juce::Point<int> launchEdge{26, 63};

    juce::Point<int> origin;
    ASSERT_TRUE(WaitForPixel(quitCentre, colourAt(quitCentre), origin)) << "Install failed. with the buttons";
    ScreenShot shot;
    ASSERT_TRUE(shot.Take());
    for (const juce::Point<int> probe : {launchCentre, quitCentre, launchEdge})
        EXPECT_TRUE(lumbra_test::Near(shot.At(origin.x + probe.x, origin.y + probe.y), colourAt(probe), 8))
            << probe.toString() << ": " << shot.At(origin.x + probe.x, origin.y + probe.y) << " vs " << colourAt(probe);
    KeepPicture(shot, "updater_install_failed.png");
    EXPECT_EQ(ReadText(mTemp / "install.journal"), "1:/SILENT\n");
    EXPECT_FALSE(Exists(mTemp / "relaunch.out"));

    // Same size, other bytes: the confirm file still vouches for the size, never for the content. They arrive in
    // one rename: the window's refreshes go on meanwhile, and one that saw the file half written would rightly drop
    // the confirm file.
    const std::string installer = Downloads() + "/install.sh";
    ASSERT_TRUE(Exists(installer));
    WriteText(mTemp / "swapped.sh", Script("swapped"), true);
    std::filesystem::rename(mTemp / "swapped.sh", installer);
    lumbra_test::XInput input;
    ASSERT_TRUE(input.Click(origin + launchCentre));
    // A click the loaded X server let slip is given again now and then; each one is refused alike.
    int idle = 0;
    EXPECT_TRUE(lumbra_test::WaitUntil([this] { return Log().find("Refused to run") != std::string::npos; },
                                       lumbra_test::kHangBound,
                                       [&] {
                                           std::this_thread::sleep_for(20ms);
                                           if (++idle % 100 == 0)
                                               input.Click(origin + launchCentre);
                                       }))
        << Log().substr(Log().size() > 6000 ? Log().size() - 6000 : 0);
    EXPECT_TRUE(WaitForPixel(quitCentre, colourAt(quitCentre), origin));
    EXPECT_EQ(ReadText(mTemp / "install.journal"), "1:/SILENT\n");

    ASSERT_TRUE(input.Click(origin + quitCentre));
    // As above: a click the loaded X server let slip is given again; the first one taken ends the program.
    int code = -2;
    idle = 0;
    EXPECT_TRUE(lumbra_test::WaitUntil([&] { return mUpdater.Wait(0ms, code); }, lumbra_test::kHangBound,
                                       [&] {
                                           std::this_thread::sleep_for(20ms);
                                           if (++idle % 100 == 0)
                                               input.Click(origin + quitCentre);
                                       }));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Exists(mTemp / "relaunch.out"));
}

TEST_F(UpdaterRun, FailedDownloadEndsWithZeroAndNoRelaunch)
{
    StartServers(false, "00000000000000000000000000000000");
    StartNormalRun();
    EXPECT_EQ(WaitForUpdater(), 0);
    EXPECT_FALSE(Exists(mTemp / "relaunch.out"));
    EXPECT_FALSE(Exists(mTemp / "install.journal"));
}
} // namespace
