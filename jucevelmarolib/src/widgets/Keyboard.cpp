/*
 * Builds an on-screen piano keyboard from a folder of key bitmaps and turns mouse presses and
 * drags on its keys into parameter writes. Create reads the element's attributes. The constructor
 * then indexes the folder's file names by note through LoadKeyFiles. InitAsynchronouslyAtTheEnd
 * later loads the images, moves each key to the origin (scaling it when fitting), and creates one
 * KeyboardKey per note, with parameter ids that rise with the note. The keys report clicks,
 * releases, drags and state changes back to the keyboard as its listener, and mCurrentKey holds
 * the single sounding note. Static authoring tools write bitmap folders whose file names follow
 * the pattern LoadKeyFiles parses.
 */
#include "jucevelmarolib/src/widgets/Keyboard.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "log/Resources.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
using DeclarativeUI::AttributeText;
// The marker whose location identifies a bitmap folder; LoadKeyFiles skips it because its base
// name's first word is "info".
constexpr const char* kInfoFile = "info.txt";
constexpr const char* kNotWellFormed = "Keyboard bitmap name not well formed : key_up_MIDI_bounds_POSXSTART_POSXEND ";
constexpr const char* kNoteNotEnabled = "Midi Note sent not enabled on Keyboard";

// The file name without folder and extension, whatever the separator.
std::string BaseName(const std::string& inPath)
{
    // Either separator counts, so "skin\keys/key_up_60_bounds_12.png" gives "key_up_60_bounds_12".
    // Only the last dot is removed, so "a.b.png" gives "a.b".
    const std::size_t slash = inPath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? inPath : inPath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Splits on '_' and drops empty words, so "key__up_60_" gives {"key", "up", "60"} and an empty
// name gives no words.
std::vector<std::string> SplitWords(const std::string& inName)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    // The bound is <= so that the last word, which ends at the string's end where find answers
    // npos, is still taken before start passes the size.
    while (start <= inName.size())
    {
        const std::size_t end = std::min(inName.find('_', start), inName.size());
        if (end > start)
            words.push_back(inName.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The regular files of a folder, by name, so that duplicates resolve the same way everywhere. Throws
// CException when the folder cannot be read.
std::vector<std::filesystem::path> FilesOf(const std::filesystem::path& inFolder)
{
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // The error_code overloads keep the iterator from throwing. The loop stops at the first error,
    // including one from is_directory, and the throw below reports it.
    std::filesystem::directory_iterator it(inFolder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        if (!it->is_directory(error))
            files.push_back(it->path());
    if (error)
        throw CException("Keyboard bitmap folder cannot be read : " + inFolder.string() + " (" + error.message() + ")",
                         __FILE__, __LINE__);
    // Sorting makes the walk order the same on every file system, so when two files name the same
    // note and kind, the later name always wins in LoadKeyFiles.
    std::sort(files.begin(), files.end());
    return files;
}

// The folder that holds "<inImagePath>/info.txt" in the resource search folders; empty when none does.
std::string FindKeyFolder(const std::string& inImagePath)
{
    std::string found;
    // On a miss, the error is logged and the caller gets an empty folder name instead of an
    // exception.
    if (!Resources::GetInstance()->FindFile(inImagePath + "/" + kInfoFile, found))
    {
        CLog::LogError("gui", "[CONF] File not found on ", inImagePath, "/", kInfoFile);
        return {};
    }
    // The folder is the marker's parent, so a resource path such as "keys/grand" resolves to
    // whichever search folder holds "keys/grand/info.txt".
    return std::filesystem::path(found).parent_path().string();
}

// Strictly above the threshold: with 0.1, a pixel of alpha exactly 0.1 counts as empty.
bool IsOpaque(const juce::Image& inImage, int inX, int inY, float inAlpha)
{
    return inImage.getPixelAt(inX, inY).getFloatAlpha() > inAlpha;
}
} // namespace

// ---- KeyboardKey

KeyboardKey::KeyboardKey(const std::string& inName, const ImageRecord& inOn, const ImageRecord& inHoverOn,
                         const ImageRecord& inOff, const ImageRecord& inHoverOff, int inNote,
                         DeclarativeUI::IParameterControllerGenerator* inGenerator, std::uint32_t inParamId)
    : ButtonControlled(inName, inOn, inHoverOn, inOff, inHoverOff, true, inGenerator, inParamId), mKeyNum(inNote)
{
    SetTriggerOnMouseDown(true);
    if (GetParamId(inParamId)->IsList())
        throw CException("Do not use a discrete parameter for Keyboard keys - it makes the top part of the keys "
                         "inactive due to a velocity < 0.5",
                         "Velmaro::JuceVelmaroLib::KeyboardKey::KeyboardKey", __LINE__);
}

KeyboardKey::~KeyboardKey() = default;

void KeyboardKey::SetVelocity(unsigned inVelocity)
{
    // Velocity 127 gives 1.0, 64 gives about 0.504, and 0 gives 0, which releases the key.
    const float value = static_cast<float>(inVelocity) * (1.0f / 127.0f);
    IParameterController* controller = GetParamId(GetParamIdByIndex(0));
    CLog::Log("gui_event", CLog::kNotice, "Keyboard key clicked, param:", controller->GetName(), " velocity:", value);
    controller->BeginEdit();
    SetNotifiedValues(value, true);
    controller->EndEdit();
    // Repaints at once so the pressed or released image follows the new value.
    repaint();
}

// The keyboard writes the parameter: only the reports to the listeners run here.
void KeyboardKey::mouseDown(const juce::MouseEvent& inEvent)
{
    SmartComponent::mouseDown(inEvent); // NOLINT(bugprone-parent-virtual-call)
}

void KeyboardKey::mouseUp(const juce::MouseEvent& inEvent)
{
    SmartComponent::mouseUp(inEvent); // NOLINT(bugprone-parent-virtual-call)
}

// ---- Keyboard

Keyboard::Keyboard(const std::string& inName, const std::string& inImagePath, std::uint32_t inFirstParamId,
                   int inMidiFirst, int inNbKeys, DeclarativeUI::IParameterControllerGenerator* inGenerator, bool inFit)
    : SmartComponent(inName),
      ISmartComponentListener(inName + "_Listener"),
      mGenerator(inGenerator),
      mFit(inFit),
      mFirstParamId(inFirstParamId),
      mMidiFirst(inMidiFirst)
{
    // Only file names are read here. The images are loaded in InitAsynchronouslyAtTheEnd.
    LoadKeyFiles(FindKeyFolder(inImagePath), inNbKeys, inMidiFirst);
    // LoadKeyFiles keeps only notes in [inMidiFirst, inMidiFirst + inNbKeys), one entry per note,
    // so equal counts mean every note in the range has a file. For example, midi-first 48 and
    // nb-keys 24 need files for 48..71, and a missing 60 leaves 23 entries and throws. A negative
    // count always throws.
    if (static_cast<std::size_t>(std::max(inNbKeys, 0)) != mKeys.size() || inNbKeys < 0)
        throw CException("Nb keys in xml (" + std::to_string(inNbKeys) + ") is different of nb resources files (" +
                             std::to_string(mKeys.size()) + ")",
                         __FILE__, __LINE__);
}

Keyboard::~Keyboard()
{
    // Keys exist only after InitAsynchronouslyAtTheEnd. Before it, every pointer is still null and
    // there is nothing to detach.
    for (auto& entry : mKeys)
        if (entry.second.key != nullptr)
            entry.second.key->RemoveListeners(this);
}

Keyboard* Keyboard::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                           const DeclarativeUI::UIBuilderContext& inContext)
{
    // This parameter id belongs to the lowest note. The other keys take the ids that follow it.
    const DeclarativeUI::ParamAttributes parameters =
        DeclarativeUI::ReadParameterAttributes(inNode, inTitle, inContext);
    if (parameters.mId == DeclarativeUI::kNoParamId)
        throw CException("No parameter attribute for node " + inTitle, __FILE__, __LINE__);
    const auto* path = inNode->first_attribute("img-path");
    XML_REQUIRED_ATTRIBUTE(path, "img-path");
    const auto* first = inNode->first_attribute("midi-first");
    XML_REQUIRED_ATTRIBUTE(first, "midi-first");
    const auto* count = inNode->first_attribute("nb-keys");
    XML_REQUIRED_ATTRIBUTE(count, "nb-keys");
    // std::atoi reads non-numeric text as 0, so only a positive integer turns fitting on.
    bool fit = false;
    if (const auto* attribute = inNode->first_attribute("fit"))
        fit = std::atoi(AttributeText(attribute).c_str()) > 0;
    if (const auto* attribute = inNode->first_attribute("transparency"))
        fit = std::atoi(AttributeText(attribute).c_str()) > 0;
    // midi-first and nb-keys go through std::atoi too, so non-numeric text becomes 0, and nb-keys
    // 0 then requires a range with no key files.
    return new Keyboard(inTitle, AttributeText(path), parameters.mId, std::atoi(AttributeText(first).c_str()),
                        std::atoi(AttributeText(count).c_str()), inContext.mGenerator, fit);
}

void Keyboard::LoadKeyFiles(const std::string& inFolder, int inCount, int inFirst)
{
    // Starts from empty so that a failed load leaves no keys from an earlier folder.
    mKeys.clear();
    for (const std::filesystem::path& file : FilesOf(inFolder))
    {
        const std::string fullPath = file.string();
        const std::vector<std::string> words = SplitWords(BaseName(fullPath));
        if (!words.empty() && words[0] == "info")
            continue;
        // Expected: key_<up|down>_<note>_bounds_<x>, with any further words ignored. For example,
        // "key_up_60_bounds_120_24" gives note 60 and up x 120, and the trailing width written by
        // SaveKeyBitmap is never read.
        if (words.size() < 5 || words[0] != "key" || words[3] != "bounds" || (words[1] != "up" && words[1] != "down"))
        {
            // Cleared before the throw, so a bad name leaves no partial key set.
            mKeys.clear();
            throw CException(kNotWellFormed + fullPath, __FILE__, __LINE__);
        }
        // A note word that is not a number makes std::stoi throw std::invalid_argument, not
        // CException.
        const int note = std::stoi(words[2]);
        // Widened to 64 bits so that inFirst + inCount cannot overflow int before the comparison.
        if (static_cast<std::int64_t>(note) < inFirst ||
            static_cast<std::int64_t>(note) >= static_cast<std::int64_t>(inFirst) + inCount)
            continue;
        // operator[] creates the entry on the note's first file, and the up and down files then
        // fill the same entry.
        KeyInfo& info = mKeys[note];
        if (words[1] == "up")
        {
            info.upPath = fullPath;
            info.upX = std::stoi(words[4]);
        }
        else
        {
            info.downPath = fullPath;
            info.downX = std::stoi(words[4]);
        }
    }
}

void Keyboard::LoadKeyImages()
{
    auto* images = VelmaroImageManager::GetInstance();
    for (auto& entry : mKeys)
    {
        KeyInfo& info = entry.second;
        // A kind with no file keeps an invalid image, whose width counts as 0 below.
        info.upImage = info.upPath.empty() ? juce::Image() : images->GetImage(info.upPath, "");
        info.downImage = info.downPath.empty() ? juce::Image() : images->GetImage(info.downPath, "");
    }
    const auto lowest = mKeys.find(mMidiFirst);
    // The origin is the leftmost x of the lowest note. For example, up at 300 and down at 298 give
    // 298. Without that note, the origin is 0.
    mOriginX = lowest == mKeys.end() ? 0 : std::min(lowest->second.downX, lowest->second.upX);
    if (!mKeys.empty())
    {
        const KeyInfo& highest = mKeys.rbegin()->second;
        // The right edge of the highest note relative to the origin, which takes the highest note
        // as the rightmost key. For example, down x 1498, width 40 and origin 298 give 1240.
        mTotalDown = (highest.downX - mOriginX) + highest.downImage.getWidth();
        mTotalUp = (highest.upX - mOriginX) + highest.upImage.getWidth();
    }
}

void Keyboard::ScaleKey(int inNote)
{
    const auto found = mKeys.find(inNote);
    if (found == mKeys.end())
        return;
    KeyInfo& info = found->second;
    // Moves the key so the drawing starts at x 0. Each key must pass here exactly once, since a
    // second call would shift it again.
    info.downX -= mOriginX;
    info.upX -= mOriginX;
    if (!mFit)
        return;
    // 64 bits so that image width times component width cannot overflow before the division.
    const std::int64_t w = getWidth();
    // Every key is stretched to the full component height, which is kept at 1 or more for
    // rescaled.
    const int h = std::max(getHeight(), 1);
    const auto scaled = [&](const juce::Image& inImage, std::int64_t inTotal) {
        if (!inImage.isValid())
            return inImage;
        // Each key keeps its share of the total. For example, a 40-pixel key in a 1240-pixel
        // drawing on a 620-pixel component becomes 20 pixels, and a key never drops below 1.
        const auto width = static_cast<int>(std::max<std::int64_t>(inImage.getWidth() * w / inTotal, 1));
        return inImage.rescaled(width, h, juce::Graphics::mediumResamplingQuality);
    };
    info.downImage = scaled(info.downImage, mTotalDown);
    info.upImage = scaled(info.upImage, mTotalUp);
    // The position scales by the same ratio: down x 1200 with total 1240 on 620 pixels becomes
    // 600.
    info.downX = static_cast<int>(info.downX * w / mTotalDown);
    info.upX = static_cast<int>(info.upX * w / mTotalDown);
}

void Keyboard::SetKeyBounds(int inNote, bool inDown)
{
    const auto found = mKeys.find(inNote);
    if (found == mKeys.end() || found->second.key == nullptr)
        return;
    const KeyInfo& info = found->second;
    // The pressed and released bitmaps may differ in size and place, so each state takes its own x
    // and image size. The top edge is always 0.
    if (inDown)
        info.key->setBounds(info.downX, 0, info.downImage.getWidth(), info.downImage.getHeight());
    else
        info.key->setBounds(info.upX, 0, info.upImage.getWidth(), info.upImage.getHeight());
}

void Keyboard::InitAsynchronouslyAtTheEnd()
{
    LoadKeyImages();
    // A highest key without a bitmap leaves nothing to scale by.
    if (mFit && (mTotalDown <= 0 || mTotalUp <= 0))
    {
        CLog::LogError("gui", "Keyboard ", getName().toStdString(),
                       " cannot fit its keys: total width down = ", mTotalDown, ", up = ", mTotalUp);
        mFit = false;
    }
    // Keys are created in ascending note order, so the ids rise with the note. For example, first
    // id 100 and notes 48..71 give ids 100..123.
    std::uint32_t rank = 0;
    for (auto& entry : mKeys)
    {
        const int note = entry.first;
        ScaleKey(note);
        KeyInfo& info = entry.second;
        // Both "on" images are the down bitmap and both "off" images the up bitmap, so hovering
        // changes nothing.
        auto* key =
            new KeyboardKey(getName().toStdString() + "_" + std::to_string(note), {info.downPath, info.downImage},
                            {info.downPath, info.downImage}, {info.upPath, info.upImage}, {info.upPath, info.upImage},
                            note, mGenerator, mFirstParamId + rank++);
        RegisterChild(key);
        info.key = key;
        // Listening routes the key's clicks, releases, drags and state changes to the
        // onSmartComponent handlers below.
        key->AddListeners(this);
        // z-order 0 puts each new key behind the ones added before, so lower notes lie in front
        // where bitmaps overlap.
        addAndMakeVisible(key, 0);
        // Every key starts in the released position.
        SetKeyBounds(note, false);
    }
}

void Keyboard::SendNoteOn(int inKeyNum, unsigned inVelocity)
{
    const auto found = mKeys.find(inKeyNum);
    // Notes outside the keys, and any note before the keys exist, are only logged.
    if (found == mKeys.end() || found->second.key == nullptr)
    {
        CLog::LogError("midi", kNoteNotEnabled, "\n[LOG] ## inKeyNum = ", inKeyNum,
                       "\n[LOG] ## mCurrentKey = ", mCurrentKey);
        return;
    }
    // mCurrentKey holds only the latest note; this does not release an earlier one that is still
    // sounding.
    mCurrentKey = inKeyNum;
    found->second.key->SetVelocity(inVelocity);
}

void Keyboard::SendNoteOff()
{
    // With mCurrentKey at -1, after a release or before any press, this only logs.
    const auto found = mKeys.find(mCurrentKey);
    if (found == mKeys.end() || found->second.key == nullptr)
    {
        CLog::LogError("midi", kNoteNotEnabled, "\n[LOG] ## mCurrentKey = ", mCurrentKey);
        return;
    }
    found->second.key->SetVelocity(0);
    // -1 marks that no note is sounding.
    mCurrentKey = -1;
}

unsigned Keyboard::VelocityFromHeight(float inY, float inHeight)
{
    constexpr float kLowest = 1.0f / 127.0f;
    // A press halfway down a 155-pixel key (y 77.5) gives 0.5, which becomes velocity 63.
    float ratio = inY / inHeight;
    // The negated test also catches NaN, such as 0 / 0 from a zero height, and raises it to the
    // lowest ratio. A positive y over zero height gives infinity, which the next clamp turns into
    // 127.
    if (!(ratio >= kLowest))
        ratio = kLowest;
    if (ratio > 1.0f)
        ratio = 1.0f;
    // 1/127 * 127 may truncate to 0, which would be a release.
    return std::max(1U, static_cast<unsigned>(ratio * 127.0f));
}

void Keyboard::onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& inEvent)
{
    // Clicks from components that are not keys are ignored.
    auto* key = dynamic_cast<KeyboardKey*>(inComponent);
    if (key == nullptr)
        return;
    // Made relative to the key, so depth is measured from the key's top edge.
    const juce::MouseEvent event = inEvent.getEventRelativeTo(key);
    SendNoteOn(key->GetKeyNum(), VelocityFromHeight(event.position.y, static_cast<float>(key->getHeight())));
}

void Keyboard::onSmartComponentMouseUp(SmartComponent* /*inComponent*/, const juce::MouseEvent& /*inEvent*/)
{
    // Any mouse-up, from whichever component, releases the current note.
    SendNoteOff();
}

void Keyboard::onSmartComponentMouseDrag(SmartComponent* inComponent, const juce::MouseEvent& inEvent)
{
    // The drag keeps coming from the key first pressed, so the key now under the mouse is found
    // below by hand.
    auto* pressed = dynamic_cast<KeyboardKey*>(inComponent);
    if (pressed == nullptr)
        return;
    const juce::Point<int> point = inEvent.getEventRelativeTo(this).getPosition();
    // Front-most first, as the framework looks for the component under the mouse.
    KeyboardKey* target = nullptr;
    for (int i = getNumChildComponents() - 1; i >= 0; --i)
    {
        juce::Component* child = getChildComponent(i);
        // hitTest lets a child refuse points inside its bounds, so the search can fall through to
        // a key behind it.
        if (child->isVisible() && child->getBounds().contains(point) &&
            child->hitTest(point.x - child->getX(), point.y - child->getY()))
        {
            target = dynamic_cast<KeyboardKey*>(child);
            break;
        }
    }
    // Outside every key, the current note keeps sounding.
    if (target == nullptr)
        return;
    // Crossing to another key releases the old note first. Staying on the same key re-sends
    // note-on with the velocity of the new depth.
    if (target->GetKeyNum() != mCurrentKey)
    {
        CLog::Log("gui_event", CLog::kNotice, "Drag kbd - release note ", mCurrentKey);
        SendNoteOff();
    }
    const unsigned velocity =
        VelocityFromHeight(static_cast<float>(point.y - target->getY()), static_cast<float>(target->getHeight()));
    CLog::Log("gui_event", CLog::kNotice, "Drag event from ", pressed->GetKeyNum(), " to ", target->GetKeyNum(),
              "(velo:", velocity, ")");
    SendNoteOn(target->GetKeyNum(), velocity);
}

void Keyboard::onSmartComponentStateChanged(SmartComponent* inComponent)
{
    // Toggled on uses the down bitmap's bounds, and off the up bitmap's.
    if (auto* key = dynamic_cast<KeyboardKey*>(inComponent))
        SetKeyBounds(key->GetKeyNum(), key->GetToggleState());
}

// ---- authoring tools

bool Keyboard::SaveKeyBitmap(const std::string& inFolder, const std::string& inKind, const juce::Image& inImage,
                             int inNote, int inX)
{
    // Follows the pattern LoadKeyFiles parses. For example, folder "k", "up", note 60, x 120 and
    // width 24 give "k/key_up_60_bounds_120_24.png".
    const std::string path = inFolder + "/key_" + inKind + "_" + std::to_string(inNote) + "_bounds_" +
                             std::to_string(inX) + "_" + std::to_string(inImage.getWidth()) + ".png";
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    // Deleted first because juce::FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream stream(file, 16384);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(inImage, stream))
    {
        CLog::LogError("gui", "Key bitmap not written : ", path);
        return false;
    }
    stream.flush();
    // Flushed before the status is read, so a failure at flush also answers false.
    return !stream.getStatus().failed();
}

int Keyboard::GenerateKeyBitmaps(const std::string& inFolder, int inHeight, int inBlackDepth, int inWhiteWidth,
                                 int inBlackWidth)
{
    // Sizes outside these limits write nothing and return 0.
    if (inHeight <= 0 || inWhiteWidth <= 0 || inBlackWidth <= 0 || inHeight > 4096 || inWhiteWidth > 1024 ||
        inBlackWidth > 1024)
    {
        CLog::LogError("gui", "Key bitmap sizes out of range");
        return 0;
    }
    const juce::Colour pressed(211, 211, 211);
    const int half = inBlackWidth / 2;
    int written = 0;
    for (int note = 0; note < 128; ++note)
    {
        // p is the pitch class of the MIDI note, and octave is the x where its octave starts,
        // seven white widths per octave.
        const int p = note % 12;
        const int octave = inWhiteWidth * 7 * (note / 12);
        const bool black = p == 1 || p == 3 || p == 6 || p == 8 || p == 10;
        const int width = black ? inBlackWidth : inWhiteWidth;
        juce::Image up(juce::Image::ARGB, width, inHeight, true);
        juce::Image down(juce::Image::ARGB, width, inHeight, true);
        int x = 0;
        if (black)
        {
            // A black key is painted only down to row inBlackDepth. The rows below stay
            // transparent.
            for (int r = 0; r <= inBlackDepth && r < inHeight; ++r)
                for (int c = 0; c < width; ++c)
                {
                    up.setPixelAt(c, r, juce::Colours::black);
                    down.setPixelAt(c, r, pressed);
                }
            // Centred on the boundary after white key p / 2 + 1. For example, white 24, black 14
            // and note 61 (p 1, octave x 840) give 840 + 24 - 7 = 857.
            x = octave + inWhiteWidth * (p / 2 + 1) - half;
        }
        else
        {
            for (int r = 0; r < inHeight; ++r)
                for (int c = 0; c < width; ++c)
                {
                    // Above the black depth, a white key is cut by half a black width on each side
                    // where a black key overlaps. Pitch classes 0 and 5 keep their left edge
                    // whole, and 4 and 11 keep their right edge.
                    const bool set = r > inBlackDepth || (half <= c && c <= inWhiteWidth - half) ||
                                     (c < half && (p == 0 || p == 5)) ||
                                     (c > inWhiteWidth - half && (p == 4 || p == 11));
                    if (set)
                    {
                        up.setPixelAt(c, r, juce::Colours::white);
                        down.setPixelAt(c, r, pressed);
                    }
                }
            // k is the white key's 1-based index in the octave: p 0, 2, 4, 5, 7, 9, 11 give 1..7.
            // For example, note 64 with white 24 gives 840 + 48 = 888.
            const int k = p < 5 ? p / 2 + 1 : (p + 1) / 2 + 1;
            x = octave + inWhiteWidth * (k - 1);
        }
        // Two files per note, so at most 256 are counted.
        written += SaveKeyBitmap(inFolder, "up", up, note, x) ? 1 : 0;
        written += SaveKeyBitmap(inFolder, "down", down, note, x) ? 1 : 0;
    }
    return written;
}

int Keyboard::CropKeyBitmaps(const std::string& inFolder, const std::string& inKind, int inFirstNote, int inStartX)
{
    constexpr int kKeyHeight = 155;
    // inFolder is looked up like a keyboard's img-path; with no marker, nothing is written.
    const std::string folder = FindKeyFolder(inFolder);
    if (folder.empty())
        return 0;
    int x = inStartX;
    int previousEnd = 0;
    int n = 0;
    int written = 0;
    // Files are taken in name order, and the n-th file becomes note inFirstNote + n. An unreadable
    // image still uses up its note.
    for (const std::filesystem::path& file : FilesOf(std::filesystem::path(folder) / inKind))
    {
        juce::Image image = VelmaroImageManager::GetInstance()->GetImage(file.string(), "");
        if (!image.isValid())
        {
            ++n;
            continue;
        }
        if (image.getHeight() != kKeyHeight)
        {
            // Moved up by 4 rows, keeping only nearly opaque pixels.
            juce::Image moved(juce::Image::ARGB, image.getWidth(), kKeyHeight, true);
            for (int r = 0; r < std::min(kKeyHeight, image.getHeight() - 4); ++r)
                for (int c = 0; c < image.getWidth(); ++c)
                    if (image.getPixelAt(c, r + 4).getFloatAlpha() >= 0.75f)
                        moved.setPixelAt(c, r, image.getPixelAt(c, r + 4));
            image = moved;
        }
        const int width = image.getWidth();
        const auto columnHolds = [&](int inColumn) {
            for (int r = 0; r < image.getHeight(); ++r)
                if (IsOpaque(image, inColumn, r, 0.1f))
                    return true;
            return false;
        };
        // left is the first column with any pixel above 0.1 alpha, and right the first empty
        // column after it, so only the first solid run of columns is kept.
        int left = 0;
        while (left < width && !columnHolds(left))
            ++left;
        int right = left;
        while (right < width && columnHolds(right))
            ++right;
        int edge = right;
        // Scans left from right for the last opaque column on the row an eighth of the way down,
        // stopping below left when none is found.
        while (edge >= left && !(edge < width && IsOpaque(image, edge, image.getHeight() / 8, 0.1f)))
            --edge;

        const bool shifted = n == 1 && (inKind == "up" || inKind == "down");
        const bool shiftedDown = inKind == "down" && (n == 4 || n == 5 || n == 7);
        // The second file of either kind, and the fifth, sixth and eighth "down" files, move one
        // pixel right.
        const int keyX = shifted || shiftedDown ? x + 1 : x;
        const juce::Image cropped = image.getClippedImage({left, 0, right - left, image.getHeight()});
        // An image with no opaque column writes nothing, but still advances x and n.
        if (right > left && SaveKeyBitmap(folder, inKind, cropped.createCopy(), inFirstNote + n, keyX))
            ++written;

        // The next key's x depends on this one's index: after indices 1, 3, 6, 8 and 10 it takes
        // the previous key's end, after 4 this key's end, and otherwise this key's x plus edge.
        if (n == 1 || n == 3 || n == 6 || n == 8 || n == 10)
            x = previousEnd;
        else if (n == 4)
            x = keyX + (right - left);
        else
            x = keyX + edge;
        previousEnd = keyX + (right - left);
        ++n;
    }
    return written;
}
} // namespace Velmaro::JuceVelmaroLib
