#pragma once
// The core of our small VST2 test hosts: loads a module's VSTPluginMain, opens effects with a host callback,
// talks to their dispatcher and closes every effect it opened at the end of the test.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/vst2/Vst2Types.h"

namespace lumbra_test
{

class Vst2TestHost : public ::testing::Test
{
protected:
    using AEffect = Velmaro::Vst2::AEffect;
    using VstInt32 = Velmaro::Vst2::VstInt32;
    using VstIntPtr = Velmaro::Vst2::VstIntPtr;

    void LoadEntry(const std::string& inModule)
    {
        ASSERT_TRUE(library.Open(inModule)) << library.GetError();
        main = reinterpret_cast<Velmaro::Vst2::VstPluginMainProc>(library.GetSymbol("VSTPluginMain"));
        ASSERT_NE(main, nullptr);
    }
    void TearDown() override
    {
        for (AEffect* e : effects)
            Call(e, Velmaro::Vst2::effClose);
        effects.clear();
    }

    AEffect* OpenWith(Velmaro::Vst2::audioMasterCallback inHost)
    {
        AEffect* e = main(inHost);
        if (e != nullptr)
        {
            effects.push_back(e);
            Call(e, Velmaro::Vst2::effOpen);
        }
        return e;
    }
    static VstIntPtr Call(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.f)
    {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    static std::string Text(AEffect* e, VstInt32 opcode, VstInt32 index = 0)
    {
        char buffer[256];
        std::memset(buffer, 0x7F, sizeof(buffer)); // no zero unless the plug-in writes one
        Call(e, opcode, index, 0, buffer);
        buffer[255] = 0;
        return buffer;
    }
    static std::vector<char> Chunk(AEffect* e)
    {
        void* data = nullptr;
        const VstIntPtr size = Call(e, Velmaro::Vst2::effGetChunk, 0, 0, &data);
        if (size <= 0 || data == nullptr)
            return {};
        return std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + size);
    }

    Velmaro::Platform::DynamicLibrary library;
    Velmaro::Vst2::VstPluginMainProc main = nullptr;
    std::vector<AEffect*> effects;
};

} // namespace lumbra_test
