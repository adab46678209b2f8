#pragma once

// A host's component handler for tests that writes down what a controller asks of it, in order ("begin <id>",
// "perform <id> <value>", "end <id>", "restart <flags>"). restartComponent answers what the test chose, so a
// test can see that answer travel back through the module.

#include <string>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"

class CountingComponentHandler : public Steinberg::Vst::IComponentHandler
{
public:
    explicit CountingComponentHandler(Steinberg::tresult restartAnswer = Steinberg::kResultTrue)
        : mRestartAnswer(restartAnswer)
    {
    }

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override
    {
        calls.push_back("begin " + std::to_string(id));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        calls.push_back("perform " + std::to_string(id) + " " + std::to_string(value));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override
    {
        calls.push_back("end " + std::to_string(id));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override
    {
        calls.push_back("restart " + std::to_string(flags));
        return mRestartAnswer;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    std::vector<std::string> calls;

private:
    Steinberg::tresult mRestartAnswer;
};
