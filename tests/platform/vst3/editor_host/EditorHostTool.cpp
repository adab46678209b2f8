// vst3_editor_host: opens a VST3 plug-in's editor in a plain X11 window and drives it from a script, as a
// Linux host would. Test tool, never shipped.
//
//   vst3_editor_host [--private-copy <folder>] [--state <folder>] [--strict-x] <bundle.vst3> <script file | ->
//
// With --private-copy the bundle is copied into a new folder under <folder> first and the copy is loaded,
// with a user data folder of its own (XDG_DATA_HOME). With --state the first instance starts from the states
// kept in that folder (when there are any) and writes its states there when the script ends, as a project
// file would. With --strict-x every X connection of the process is synchronous and any X error (the
// plug-in's included) is printed and fails the run.
// The script holds one command per line ("#" starts a comment); the first failing command ends the run.
//   open                      new instance, its editor opened (it becomes the current one)
//   reopen | close | destroy  the current instance's editor opened again, closed; the instance taken down
//   close-parent-first        closed as some hosts do: the parent window destroyed before removed()
//   destroy-parent            another X client destroys the parent window; the editor stays open
//   use <k>                   the k-th instance (from 0) becomes the current one
//   cycles <n> [parent-first] the current editor closed (parent window first) and opened again n times
//   pump <ms>                 the run loop pumped for that long
//   set <param> <value> [ui|thread]   setParamNormalized on the UI thread (default) or another thread
//   expect-param <param> <value> <tolerance>
//   cc <channel> <controller> <value 0-127>   a MIDI control change as a host delivers it
//   press|move|release <x> <y>        the mouse at editor coordinates (XTEST)
//   drag <x> <y> <dx> <dy> <steps>    press, move in steps (pumping between them), release
//   gestures                  the recorded begin/perform/end edits, printed and cleared
//   probe <x> <y> [rrggbb]    an editor pixel, printed; with a colour, it must be that one
//   wait-painted <x> <y> <ms> pumps until the editor has painted that pixel
//   screenshot <file>         the editor's pixels (PNG for a name ending in .png, else PPM)
//   handlers                  the number of descriptors registered with the run loop
//   type <text>               the text typed through XTEST (to the window that has the focus)
//   key <name>                a key by its X name, modifiers first: Return, Escape, Tab, ctrl+a...
//   audio start|stop          the processor on an audio thread of its own (48 kHz, blocks of 256); the edits
//                             the editor reports, set and cc reach it from then on
//   note-on <pitch> <velocity 1-127> | note-off <pitch>   a note for the next block
//   expect-sound <ms> | expect-silence <ms>   pumps until the last 20 ms of output are above (below) -60 dB
//   level                     the RMS and the brightness of the last 100 ms of output, printed
//   save-state <folder> | load-state <folder>   the component's and the controller's states to or from files
// Exit code 0 when every command worked, 1 on the first failure, 2 on a bad command line.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/vst3/editor_host/EditorHost.h"

// Xlib's switch that makes every display opened from then on synchronous.
extern "C" int _Xdebug; // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)

using namespace lumbra_editor_host;

namespace
{
int gXErrors = 0;

int CountXError(Display* inDisplay, XErrorEvent* inError)
{
    char text[128] = {};
    XGetErrorText(inDisplay, inError->error_code, text, sizeof(text));
    std::fprintf(stderr, "X error: %s, request %d.%d, resource 0x%lx\n", text, inError->request_code,
                 inError->minor_code, inError->resourceid);
    ++gXErrors;
    return 0;
}

std::string Hex(const Rgb& inRgb)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%02x%02x%02x", inRgb.red & 0xFF, inRgb.green & 0xFF, inRgb.blue & 0xFF);
    return text;
}

const char* KindName(Gesture::Kind inKind)
{
    switch (inKind)
    {
    case Gesture::Kind::Begin:
        return "begin";
    case Gesture::Kind::Perform:
        return "perform";
    case Gesture::Kind::End:
        return "end";
    }
    return "?";
}

class Script
{
public:
    explicit Script(EditorHost& inHost) : mHost(inHost) {}

    // False (with the reason printed) when the command failed.
    bool Run(const std::string& inLine)
    {
        std::istringstream in(inLine);
        std::string command;
        in >> command;
        if (command.empty() || command[0] == '#')
            return true;
        if (command == "open")
        {
            EditorInstance* instance = mHost.AddInstance();
            if (instance == nullptr)
                return Fail(mHost.Error());
            mInstances.push_back(instance);
            mCurrent = instance;
            if (mInstances.size() == 1 && !mStateFolder.empty() &&
                std::filesystem::exists(std::filesystem::path(mStateFolder) / "component.state") &&
                !instance->LoadState(mStateFolder))
                return Fail(instance->Error());
            return Open();
        }
        if (command == "use")
        {
            size_t index = 0;
            if (!(in >> index) || index >= mInstances.size())
                return Fail("no such instance");
            mCurrent = mInstances[index];
            return true;
        }
        if (command == "pump")
        {
            int ms = 0;
            if (!(in >> ms))
                return Fail("pump <ms>");
            mHost.Pump(ms);
            return true;
        }
        if (command == "handlers")
        {
            std::printf("handlers %zu\n", mHost.Loop().HandlerCount());
            return true;
        }
        if (mCurrent == nullptr)
            return Fail("no instance: open one first");
        return RunOnInstance(command, in);
    }

private:
    bool RunOnInstance(const std::string& inCommand, std::istringstream& ioIn)
    {
        EditorInstance& editor = *mCurrent;
        if (inCommand == "reopen")
            return Open();
        if (inCommand == "close" || inCommand == "close-parent-first")
        {
            editor.Close(inCommand == "close-parent-first");
            std::printf("closed\n");
            return true;
        }
        if (inCommand == "destroy-parent")
            return editor.DestroyParent() || Fail(editor.Error());
        if (inCommand == "destroy")
        {
            mInstances.erase(std::remove(mInstances.begin(), mInstances.end(), mCurrent), mInstances.end());
            mHost.RemoveInstance(mCurrent);
            mCurrent = mInstances.empty() ? nullptr : mInstances.back();
            return true;
        }
        if (inCommand == "cycles")
        {
            int count = 0;
            std::string how;
            ioIn >> count >> how;
            for (int i = 0; i < count; ++i)
            {
                editor.Close(how == "parent-first");
                if (!editor.Open())
                    return Fail("cycle " + std::to_string(i) + ": " + editor.Error());
                mHost.Turn(0);
            }
            std::printf("cycles %d\n", count);
            return true;
        }
        if (inCommand == "set" || inCommand == "expect-param")
            return Param(inCommand, ioIn);
        if (inCommand == "cc")
        {
            int channel = 0;
            int controller = 0;
            int value = 0;
            if (!(ioIn >> channel >> controller >> value))
                return Fail("cc <channel> <controller> <value>");
            return editor.SendControlChange(channel, controller, value) || Fail(editor.Error());
        }
        if (inCommand == "press" || inCommand == "move" || inCommand == "release")
        {
            int x = 0;
            int y = 0;
            if (!(ioIn >> x >> y))
                return Fail(inCommand + " <x> <y>");
            const bool sent = inCommand == "press"  ? editor.Press(x, y)
                              : inCommand == "move" ? editor.MoveTo(x, y)
                                                    : editor.Release(x, y);
            return sent || Fail("XTEST refused the event");
        }
        if (inCommand == "drag")
        {
            int x = 0;
            int y = 0;
            int dx = 0;
            int dy = 0;
            int steps = 0;
            if (!(ioIn >> x >> y >> dx >> dy >> steps) || steps <= 0)
                return Fail("drag <x> <y> <dx> <dy> <steps>");
            return mHost.Drag(editor, x, y, dx, dy, steps) || Fail("XTEST refused an event");
        }
        if (inCommand == "gestures")
        {
            for (const Gesture& g : editor.Handler().Gestures())
                std::printf("%s %u %.6f\n", KindName(g.kind), g.id, g.value);
            editor.Handler().Clear();
            return true;
        }
        if (inCommand == "probe")
        {
            int x = 0;
            int y = 0;
            std::string expected;
            if (!(ioIn >> x >> y))
                return Fail("probe <x> <y> [rrggbb]");
            ioIn >> expected;
            const std::string seen = Hex(editor.Probe(x, y));
            std::printf("probe %d %d %s\n", x, y, seen.c_str());
            return expected.empty() || expected == seen || Fail("expected " + expected);
        }
        if (inCommand == "wait-painted")
        {
            int x = 0;
            int y = 0;
            int ms = 0;
            if (!(ioIn >> x >> y >> ms))
                return Fail("wait-painted <x> <y> <ms>");
            return mHost.PumpUntil([&] { return editor.Probe(x, y) != kParentColour; }, ms) ||
                   Fail("nothing painted there");
        }
        if (inCommand == "type" || inCommand == "key")
        {
            std::string text;
            std::getline(ioIn >> std::ws, text);
            const bool sent = inCommand == "type" ? mHost.Type(text) : mHost.Key(text);
            mHost.Pump(20);
            return sent || Fail("cannot type " + text);
        }
        if (inCommand == "audio" || inCommand == "note-on" || inCommand == "note-off" || inCommand == "expect-sound" ||
            inCommand == "expect-silence" || inCommand == "level")
            return Audio(inCommand, ioIn);
        if (inCommand == "save-state" || inCommand == "load-state")
        {
            std::string folder;
            if (!(ioIn >> folder))
                return Fail(inCommand + " <folder>");
            const bool done = inCommand == "save-state" ? editor.SaveState(folder) : editor.LoadState(folder);
            return done || Fail(editor.Error());
        }
        if (inCommand == "screenshot")
        {
            std::string path;
            ioIn >> path;
            return editor.SaveScreenshot(path) || Fail("cannot write " + path);
        }
        return Fail("unknown command " + inCommand);
    }

    bool Audio(const std::string& inCommand, std::istringstream& ioIn)
    {
        EditorInstance& editor = *mCurrent;
        if (inCommand == "audio")
        {
            std::string what;
            ioIn >> what;
            if (what == "stop")
            {
                editor.StopAudio();
                return true;
            }
            return (what == "start" && editor.StartAudio()) || Fail("audio start|stop: " + editor.Error());
        }
        if (inCommand == "note-on" || inCommand == "note-off")
        {
            int pitch = 0;
            int velocity = 100;
            if (!(ioIn >> pitch) || (inCommand == "note-on" && !(ioIn >> velocity)))
                return Fail(inCommand + " <pitch> [<velocity>]");
            const bool sent = inCommand == "note-on" ? editor.NoteOn(pitch, velocity) : editor.NoteOff(pitch);
            return sent || Fail(editor.Error());
        }
        const auto window = [&](double inSeconds) {
            return editor.Audio().Recent(static_cast<std::size_t>(editor.Audio().SampleRate() * inSeconds));
        };
        if (inCommand == "level")
        {
            const std::vector<float> samples = window(0.1);
            std::printf("level rms %.6f brightness %.6f blocks %llu\n", Rms(samples), Brightness(samples),
                        static_cast<unsigned long long>(editor.Audio().Blocks()));
            return true;
        }
        int ms = 0;
        if (!(ioIn >> ms))
            return Fail(inCommand + " <ms>");
        if (!editor.Audio().IsRunning())
            return Fail("no audio thread: audio start first");
        // -60 dB.
        const bool sound = inCommand == "expect-sound";
        return mHost.PumpUntil([&] { return (Rms(window(0.02)) > 1.0e-3) == sound; }, ms) ||
               Fail(sound ? "no sound" : "still sounding");
    }

    bool Open()
    {
        OpenTimes times;
        if (!mCurrent->Open(&times))
            return Fail(mCurrent->Error());
        std::printf("open %dx%d build %.1f ms, attach %.1f ms, paint %.1f ms\n", mCurrent->Width(), mCurrent->Height(),
                    times.build, times.attach, times.paint);
        return true;
    }

    bool Param(const std::string& inCommand, std::istringstream& ioIn)
    {
        std::string name;
        double value = 0;
        if (!(ioIn >> name >> value))
            return Fail(inCommand + " <param> <value> ...");
        const Steinberg::Vst::ParamID id = mCurrent->FindParam(name);
        if (id == Steinberg::Vst::kNoParamId)
            return Fail("no parameter " + name);
        if (inCommand == "set")
        {
            std::string thread = "ui";
            ioIn >> thread;
            const bool set =
                thread == "thread" ? mCurrent->SetParamFromThread(id, value) : mCurrent->SetParam(id, value);
            return set || Fail("setParamNormalized refused");
        }
        double tolerance = 1.0e-4;
        ioIn >> tolerance;
        const double seen = mCurrent->GetParam(id);
        std::printf("param %s %.6f\n", name.c_str(), seen);
        return (seen >= value - tolerance && seen <= value + tolerance) || Fail("a different value");
    }

    static bool Fail(const std::string& inWhy)
    {
        std::fprintf(stderr, "FAIL: %s\n", inWhy.c_str());
        return false;
    }

public:
    // The first instance's states: read when it is made, written when the script ends.
    void KeepStatesIn(const std::string& inFolder) { mStateFolder = inFolder; }
    bool SaveStates()
    {
        if (mStateFolder.empty() || mInstances.empty())
            return true;
        return mInstances.front()->SaveState(mStateFolder) || Fail(mInstances.front()->Error());
    }

private:
    EditorHost& mHost;
    std::string mStateFolder;
    std::vector<EditorInstance*> mInstances;
    EditorInstance* mCurrent = nullptr;
};
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string copyBase;
    std::string stateFolder;
    bool strictX = false;
    while (!args.empty())
    {
        if (args[0] == "--strict-x")
        {
            strictX = true;
            args.erase(args.begin());
            continue;
        }
        if (args.size() < 2 || (args[0] != "--private-copy" && args[0] != "--state"))
            break;
        (args[0] == "--state" ? stateFolder : copyBase) = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2)
    {
        std::fprintf(stderr,
                     "usage: %s [--private-copy <folder>] [--state <folder>] [--strict-x] <bundle.vst3> "
                     "<script file | ->\n",
                     argv[0]);
        return 2;
    }
    if (strictX)
    {
        // Before any display is opened: each request then answers before the next, so an error names the
        // request that caused it.
        _Xdebug = 1;
        XSetErrorHandler(&CountXError);
    }
    std::ifstream file;
    if (args[1] != "-")
    {
        file.open(args[1]);
        if (!file)
        {
            std::fprintf(stderr, "cannot read %s\n", args[1].c_str());
            return 2;
        }
    }
    std::istream& script = args[1] == "-" ? std::cin : file;

    std::string bundle = args[0];
    std::unique_ptr<BundleCopy> copy;
    if (!copyBase.empty())
    {
        copy = std::make_unique<BundleCopy>(bundle, copyBase);
        if (copy->Path().empty())
        {
            std::fprintf(stderr, "FAIL: cannot copy %s into %s\n", bundle.c_str(), copyBase.c_str());
            return 1;
        }
        bundle = copy->Path();
        ::setenv("XDG_DATA_HOME", copy->UserDataPath().c_str(), 1);
    }

    int result = 0;
    {
        EditorHost host;
        if (!host.Start(bundle))
        {
            std::fprintf(stderr, "FAIL: %s\n", host.Error().c_str());
            return 1;
        }
        Script runner(host);
        runner.KeepStatesIn(stateFolder);
        std::string line;
        int number = 0;
        while (std::getline(script, line))
        {
            ++number;
            if (!runner.Run(line))
            {
                std::fprintf(stderr, "at line %d: %s\n", number, line.c_str());
                result = 1;
                break;
            }
            std::fflush(stdout);
        }
        if (result == 0 && !runner.SaveStates())
            result = 1;
        host.Stop();
    }
    if (gXErrors > 0)
    {
        std::fprintf(stderr, "FAIL: %d X errors\n", gXErrors);
        result = 1;
    }
    if (result == 0)
        std::printf("PASS\n");
    return result;
}
