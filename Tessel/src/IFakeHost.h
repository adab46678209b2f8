#pragma once
// The one interface through which the AAX side (effect parameters, render procedure, editor) drives the hosted
// plug-in, whatever form it is loaded in.
//
// Threads: Process on the AAX audio thread; AddInputChangeForProcessing on the AAX parameter thread; the editor
// operations on the GUI thread; the rest on the thread that creates and destroys the instance. The owner calls
// Init once after construction and Quit once before destruction. No operation lets an exception out.

#include <cstdint>
#include <string>

#include "platform/aax/AlgorithmContext.h"
#include "platform/aax/ViewContainer.h"

class IFakeHost
{
public:
    // Releases everything the host holds; the plug-in module is unloaded.
    virtual ~IFakeHost() = default;

    // Starts the hosted plug-in after creation.
    virtual void Init() = 0;
    // Tells the plug-in the processing set-up.
    virtual void SetupProcessing() = 0;
    // Stops and closes the plug-in before deletion.
    virtual void Quit() = 0;

    // Empty when the plug-in gives none.
    virtual std::string GetVendorString() = 0;
    virtual std::string GetVendorVersion() = 0;
    virtual int32_t GetUniqueID() = 0;
    // -1 when there is no plug-in.
    virtual int32_t GetParameterCount() = 0;
    // Name and normalized value of a parameter; false (empty name, -1.0) for an index out of range.
    virtual bool GetParameterInfo(int32_t index, std::string& name, float& value) = 0;

    // Renders one block from the record's time information, MIDI, audio buffers and length.
    virtual void Process(const Velmaro::Aax::AlgorithmContext* context) = 0;
    // A parameter change for the audio processing.
    virtual void AddInputChangeForProcessing(int32_t index, double value) = 0;
    // A parameter change for the plug-in's controller side.
    virtual void SetControllerParameter(int32_t index, double value) = 0;

    virtual void CloseEditor() = 0;
    virtual void OpenEditor(Velmaro::Aax::IViewContainer* container) = 0;
    // The editor's size in pixels; left as given when the plug-in tells none.
    virtual void GetViewSize(float& width, float& height) = 0;
    // Periodic editor work.
    virtual void OnIdle() {}

    // The state payload's size + 60 into size; with data, also the payload itself. Then size on entry is the
    // room at data in bytes, and nothing is written there when the payload no longer fits (it may have grown
    // since the size was asked).
    virtual void GetState(uint32_t& size, void* data) = 0;
    // Restores a state written by GetState; size is the value GetState reported.
    virtual void SetState(uint32_t size, const void* data) = 0;

protected:
    IFakeHost() = default;
    IFakeHost(const IFakeHost&) = default;
    IFakeHost& operator=(const IFakeHost&) = default;
};
