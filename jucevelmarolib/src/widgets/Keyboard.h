#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"
#include "jucevelmarolib/src/widgets/ButtonControlled.h"

namespace Velmaro::JuceVelmaroLib
{
// One key of the on-screen keyboard: an image button bound to its own parameter, shown pressed while the
// parameter is above 0, whoever set it. The keyboard writes the parameter; the key's own mouse handling
// only reports to its listeners.
class KeyboardKey : public ButtonControlled
{
public:
    // Throws CException for a list parameter: its upper half would never show the key pressed.
    KeyboardKey(const std::string& inName, const ImageRecord& inOn, const ImageRecord& inHoverOn,
                const ImageRecord& inOff, const ImageRecord& inHoverOff, int inNote,
                DeclarativeUI::IParameterControllerGenerator* inGenerator, std::uint32_t inParamId);
    ~KeyboardKey() override;
    KeyboardKey(const KeyboardKey&) = delete;
    KeyboardKey& operator=(const KeyboardKey&) = delete;

    int GetKeyNum() const { return mKeyNum; }
    // Writes velocity / 127 to the key's parameter as one gesture.
    void SetVelocity(unsigned inVelocity);

    void mouseDown(const juce::MouseEvent& inEvent) override;
    void mouseUp(const juce::MouseEvent& inEvent) override;
    // Keys get no hover tint.
    bool IsMouseOverButton() const override { return false; }

private:
    int mKeyNum;
};

// The skin's piano keyboard: one KeyboardKey per note of a range, drawn from a folder of key bitmaps whose
// file names give each bitmap's note and position. Playing writes the keys' parameters.
class Keyboard : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    // Throws CException for a missing folder marker, a bad file name or a key count the folder does not hold.
    Keyboard(const std::string& inName, const std::string& inImagePath, std::uint32_t inFirstParamId, int inMidiFirst,
             int inNbKeys, DeclarativeUI::IParameterControllerGenerator* inGenerator, bool inFit);
    ~Keyboard() override;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // The "keyboard" element. Throws CException.
    static Keyboard* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                            const DeclarativeUI::UIBuilderContext& inContext);

    // Loads the images and creates the keys.
    void InitAsynchronouslyAtTheEnd() override;

    void SendNoteOn(int inKeyNum, unsigned inVelocity);
    void SendNoteOff();
    int GetCurrentKey() const { return mCurrentKey; }
    bool IsFit() const { return mFit; }

    void onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentMouseUp(SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentMouseDrag(SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentStateChanged(SmartComponent* inComponent) override;

    // Velocity 1..127 of a press at inY on a key inHeight pixels high: deeper presses play louder.
    static unsigned VelocityFromHeight(float inY, float inHeight);

    // Authoring tools that write key bitmap folders. SaveKeyBitmap answers false when the file cannot be
    // written; the others answer the number of bitmaps written.
    static bool SaveKeyBitmap(const std::string& inFolder, const std::string& inKind, const juce::Image& inImage,
                              int inNote, int inX);
    // Plain bitmaps of the 128 notes, with the "info.txt" marker.
    static int GenerateKeyBitmaps(const std::string& inFolder, int inHeight, int inBlackDepth, int inWhiteWidth,
                                  int inBlackWidth);
    // Turns one octave of rendered key images (the subfolder inKind beside the marker) into a bitmap set.
    static int CropKeyBitmaps(const std::string& inFolder, const std::string& inKind, int inFirstNote, int inStartX);

private:
    struct KeyInfo
    {
        std::string downPath;
        int downX = 0;
        juce::Image downImage;
        std::string upPath;
        int upX = 0;
        juce::Image upImage;
        KeyboardKey* key = nullptr;
    };

    void LoadKeyFiles(const std::string& inFolder, int inCount, int inFirst);
    void LoadKeyImages();
    void ScaleKey(int inNote);
    void SetKeyBounds(int inNote, bool inDown);

    DeclarativeUI::IParameterControllerGenerator* mGenerator;
    std::map<int, KeyInfo> mKeys;
    int mCurrentKey = -1;
    bool mFit;
    std::uint32_t mFirstParamId;
    int mMidiFirst;
    int mOriginX = 0;
    // The totals of the drawing before any key is moved to the origin.
    int mTotalDown = 0;
    int mTotalUp = 0;
};
} // namespace Velmaro::JuceVelmaroLib
