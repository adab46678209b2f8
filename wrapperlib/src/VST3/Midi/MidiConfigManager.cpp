/*
 * Holds the list of named MIDI configurations, the name of the current one and a change counter,
 * all guarded by one mutex. Public methods take the lock themselves; FindLocked and CurrentLocked
 * expect the caller to hold it, because the mutex is not recursive. A current name that matches no
 * configuration makes the empty configuration current. LoadMIDIConfigs reads an XML file, checking
 * each assignment through ReadAssignment, and merges the result into the list; SaveMIDIConfigs
 * writes a snapshot back in the same layout, so a saved file reads back to the same entries.
 */
#include "wrapperlib/src/VST3/Midi/MidiConfigManager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>

#include "basictools/SafeFile.h"
#include "basictools/xml_tools.h"
#include "log/CLog.h"
#include "platform/NumberText.h"

namespace Velmaro::WrapperLib
{
namespace
{
constexpr const char* kCategory = "midi";
constexpr const char* kRootChildDefault = "defaultmidiconfig";
constexpr const char* kConfigElement = "midiconfig";
constexpr const char* kAssignmentElement = "assignment";

bool IsBlankText(const char* text)
{
    // Only space, tab, newline and carriage return count as blank, so a number may be followed by
    // trailing whitespace but nothing else.
    for (; *text != '\0'; ++text)
    {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return false;
    }
    return true;
}

// A decimal integer attribute that fits 32 bits, or `absent` when there is none; false when it is not one.
bool ReadIntAttribute(const xml_tools::Node* node, const char* name, int32 absent, int32& out)
{
    const xml_tools::Attribute* attribute = node->first_attribute(name);
    if (attribute == nullptr)
    {
        out = absent;
        return true;
    }
    const char* text = attribute->value();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // end == text refuses an empty or digit-less value, the blank check refuses trailing junk, and
    // the bounds matter where long is 64 bits. Examples: " 5 " gives 5, "5x" and "" give false,
    // "3000000000" gives false.
    if (end == text || !IsBlankText(end) || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int32>(value);
    return true;
}

// A decimal number attribute, or `absent` when there is none; false when it is not a number.
bool ReadDecimalAttribute(const xml_tools::Node* node, const char* name, double absent, double& out)
{
    const xml_tools::Attribute* attribute = node->first_attribute(name);
    if (attribute == nullptr)
    {
        out = absent;
        return true;
    }
    const char* text = attribute->value();
    std::size_t consumed = 0;
    // Success needs an Ok parse, nothing but blanks after the number, and a result that is not
    // NaN.
    return Platform::ParseDouble(text, out, &consumed) == Platform::ParseStatus::Ok && IsBlankText(text + consumed) &&
           !std::isnan(out);
}

// Outside text as a log line shows it: cut short and with control characters replaced, so a hostile file
// can neither flood nor forge the log.
std::string Shown(const char* text, std::size_t size)
{
    constexpr std::size_t kMaxShown = 40;
    // Example: a 50-byte value shows as its first 40 bytes with "..." appended; bytes 0x80 and
    // above are kept as they are.
    std::string shown(text, std::min(size, kMaxShown));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return size > kMaxShown ? shown + "..." : shown;
}

// The element as the file holds it, for the log line of a skipped entry.
std::string DescribeElement(const xml_tools::Node* node)
{
    std::string text = "<";
    text += node->name();
    for (const xml_tools::Attribute* a = node->first_attribute(); a != nullptr; a = a->next_attribute())
        text.append(" ").append(a->name()).append("=\"").append(Shown(a->value(), a->value_size())).append("\"");
    return text + "/>";
}

// Reads one assignment into the configuration; false, with the reason and nothing stored, when any of its
// attributes cannot be taken. Out-of-range bounds are held to 0..1 and any "isrelative" but 1 is absolute,
// as files have always been read.
bool ReadAssignment(const xml_tools::Node* node, const std::function<bool(int32)>& isKnownParam,
                    MidiAssignmentConfig& ioConfig, std::string& outReason)
{
    double min = 0.0;
    double max = 1.0;
    int32 controller = -1;
    int32 channel = -1;
    int32 paramId = -1;
    int32 relative = 0;
    // The aggregate's initializers run left to right, so all six reads happen in file order and
    // the loop below reports the first one that failed.
    const struct
    {
        bool read;
        const char* reason;
    } reads[] = {
        {ReadIntAttribute(node, "controller", -1, controller), "controller is not an integer"},
        {ReadIntAttribute(node, "channel", -1, channel), "channel is not an integer"},
        {ReadIntAttribute(node, "paramid", -1, paramId), "paramid is not an integer"},
        {ReadDecimalAttribute(node, "min", 0.0, min), "min is not a number"},
        {ReadDecimalAttribute(node, "max", 1.0, max), "max is not a number"},
        {ReadIntAttribute(node, "isrelative", 0, relative), "isrelative is not an integer"},
    };
    for (const auto& r : reads)
    {
        if (!r.read)
        {
            outReason = r.reason;
            return false;
        }
    }
    // outReason must be empty on entry: any text already in it makes the read fail with nothing
    // stored. LoadMIDIConfigs passes a new string for each assignment.
    if (controller < 0 || controller >= kNbControllersPerChannel)
        outReason = "controller missing or out of range";
    else if (channel < 0 || channel >= kNbChannels)
        outReason = "channel missing or out of range";
    else if (paramId == -1)
        outReason = "no parameter";
    else if (isKnownParam && !isKnownParam(paramId))
        outReason = "no such parameter";
    // The range checks above run first, so GetEntry is reached only with a valid pair and logs
    // nothing of its own.
    MidiControllerEntry* entry = outReason.empty() ? ioConfig.GetEntry(controller, channel) : nullptr;
    if (entry == nullptr)
        return false;
    entry->mAssigned = true;
    entry->mParamId = paramId;
    // Held in range before the narrowing: a double beyond a float's range has no float value.
    entry->mMin = MidiAssignmentConfig::ToMidiValue(static_cast<float>(std::clamp(min, 0.0, 1.0)));
    entry->mMax = MidiAssignmentConfig::ToMidiValue(static_cast<float>(std::clamp(max, 0.0, 1.0)));
    entry->mRelative = relative == 1 ? 1 : 0;
    return true;
}

xml_tools::Node* AddElement(xml_tools::Document& document, xml_tools::Node* parent, const char* name)
{
    xml_tools::Node* node = document.allocate_node(rapidxml::node_element, name);
    parent->append_node(node);
    return node;
}

void AddAttribute(xml_tools::Document& document, xml_tools::Node* node, const char* name, const std::string& value)
{
    // allocate_string copies the value into the document's own memory, so the temporary
    // std::string may end before the document is written; names are string literals and stay
    // valid.
    node->append_attribute(document.allocate_attribute(name, document.allocate_string(value.c_str())));
}
}

// ---- the list

int32 MidiConfigManager::FindLocked(const std::string& name) const
{
    // Linear scan that returns the first match; the caller holds mMutex.
    for (std::size_t i = 0; i < mConfigs.size(); ++i)
    {
        if (mConfigs[i].HasName(name))
            return static_cast<int32>(i);
    }
    return -1;
}

const MidiAssignmentConfig* MidiConfigManager::CurrentLocked() const
{
    const int32 index = FindLocked(mCurrentName);
    // The returned pointer points into mConfigs or at mEmptyConfig and is valid only while the
    // lock is held.
    return index < 0 ? &mEmptyConfig : &mConfigs[static_cast<std::size_t>(index)];
}

void MidiConfigManager::DeleteMidiConfig(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const int32 index = FindLocked(name);
    if (index < 0)
        return;
    const bool wasCurrent = mConfigs[static_cast<std::size_t>(index)].HasName(mCurrentName);
    mConfigs.erase(mConfigs.begin() + index);
    // The configuration that followed the deleted one becomes current. Example: with A, B, C and B
    // current, deleting B makes C current; deleting a current last entry leaves its name in
    // mCurrentName, which then finds nothing, so the empty configuration is current.
    if (wasCurrent && static_cast<std::size_t>(index) < mConfigs.size())
        mCurrentName = mConfigs[static_cast<std::size_t>(index)].GetName();
    // The counter moves only when something was actually removed.
    ++mChangeCount;
}

bool MidiConfigManager::SetMidiConfig(const std::string& name, const MidiAssignmentConfig& config)
{
    const std::string storedName = config.GetName();
    std::string reason;
    // The name checked and stored is the configuration's own, while the lookup below uses the
    // `name` argument; the check runs before the lock is taken.
    if (!IsValidPathName(storedName, &reason))
    {
        CLog::LogError(kCategory, "midi config refused, invalid name \"", storedName, "\" : ", reason);
        return false;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    const int32 index = FindLocked(name);
    if (index >= 0)
    {
        mConfigs[static_cast<std::size_t>(index)] = config;
    }
    else
    {
        // The limit only stops new entries: replacing an existing configuration still works when
        // the list is full.
        if (mConfigs.size() >= kMaxMidiConfigs)
        {
            CLog::LogError(kCategory, "midi config refused, too many configurations : ", storedName);
            return false;
        }
        mConfigs.push_back(config);
    }
    ++mChangeCount;
    return true;
}

bool MidiConfigManager::HasMidiConfig(const std::string& name) const
{
    // No lock here: FindMidiConfig takes the mutex, and locking it twice on the same thread would
    // deadlock.
    return FindMidiConfig(name) >= 0;
}

MidiAssignmentConfig MidiConfigManager::GetMidiConfig(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    const int32 index = FindLocked(name);
    // A copy is returned; an unknown name gives a copy of the empty configuration.
    return index < 0 ? mEmptyConfig : mConfigs[static_cast<std::size_t>(index)];
}

std::vector<std::string> MidiConfigManager::GetMidiConfigNames() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> names;
    names.reserve(mConfigs.size());
    for (const auto& config : mConfigs)
        names.push_back(config.GetName());
    return names;
}

int32 MidiConfigManager::GetMidiConfigNb() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<int32>(mConfigs.size());
}

MidiAssignmentConfig MidiConfigManager::GetCurrentMidiConfig() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return *CurrentLocked();
}

std::string MidiConfigManager::GetCurrentMidiConfigName() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCurrentName;
}

void MidiConfigManager::SetCurrentMidiConfig(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // An unknown name clears the current name, so the empty configuration becomes current; the
    // counter moves even when nothing changed.
    mCurrentName = FindLocked(name) >= 0 ? name : std::string();
    ++mChangeCount;
}

int32 MidiConfigManager::FindMidiConfig(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return FindLocked(name);
}

uint64_t MidiConfigManager::GetChangeCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Callers can compare two readings to tell whether the list or the current choice has changed
    // in between.
    return mChangeCount;
}

MidiConfigManager::Snapshot MidiConfigManager::TakeSnapshot() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // List and current name are copied under a single lock, so the two always match each other.
    return Snapshot{mConfigs, mCurrentName};
}

// Unlike the other writers, a restore leaves mChangeCount as it was.
void MidiConfigManager::RestoreSnapshot(const Snapshot& snapshot)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mConfigs = snapshot.mConfigs;
    mCurrentName = snapshot.mCurrentName;
}

int32 MidiConfigManager::FindAssignmentInCurrent(int32 paramId, int32& outController, int32& outChannel) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    const MidiAssignmentConfig* current = CurrentLocked();
    // The lock is held across the whole scan because current may point into mConfigs.
    // Channel-major order decides ties: a parameter on CC 7 channel 3 and CC 1 channel 5 is
    // reported as (7, 3).
    for (int32 channel = 0; channel < kNbChannels; ++channel)
    {
        for (int32 controller = 0; controller < kNbControllersPerChannel; ++controller)
        {
            const MidiControllerEntry& entry = current->EntryAt(controller + channel * kNbControllersPerChannel);
            if (entry.mAssigned && entry.mParamId == paramId)
            {
                outController = controller;
                outChannel = channel;
                return paramId;
            }
        }
    }
    outController = -1;
    outChannel = -1;
    return -1;
}

bool MidiConfigManager::EnableAssignmentInCurrent(bool on, int32 controller, int32 channel)
{
    // Copy, change and store back; each of the three calls takes the lock on its own. False when
    // the pair is outside the table or SetMidiConfig refuses the configuration.
    MidiAssignmentConfig config = GetCurrentMidiConfig();
    if (!config.SetAssigned(controller, channel, on))
        return false;
    return SetMidiConfig(GetCurrentMidiConfigName(), config);
}

// ---- the file

bool MidiConfigManager::SaveMIDIConfigs(const std::string& path, const std::string& inOnlyName)
{
    constexpr const char* kMethod = "Velmaro::WrapperLib::MidiConfigManager::SaveMIDIConfigs";
    try
    {
        xml_tools::Document document;
        xml_tools::Node* root = xml_tools::CreateDocument(&document);
        if (root == nullptr)
        {
            LOG_AT(kCategory, CLog::kError, kMethod, " Error on opening XML document.");
            return false;
        }
        // Everything is written from this one snapshot, so other threads changing the list while
        // the file is being built do not affect its contents.
        const Snapshot contents = TakeSnapshot();
        // The element naming the current configuration comes first; an empty inOnlyName writes
        // every configuration, otherwise only the one with that name.
        AddAttribute(document, AddElement(document, root, kRootChildDefault), "name", contents.mCurrentName);
        for (const auto& config : contents.mConfigs)
        {
            if (!inOnlyName.empty() && !config.HasName(inOnlyName))
                continue;
            xml_tools::Node* configNode = AddElement(document, root, kConfigElement);
            AddAttribute(document, configNode, "name", config.GetName());
            for (int32 channel = 0; channel < kNbChannels; ++channel)
            {
                for (int32 controller = 0; controller < kNbControllersPerChannel; ++controller)
                {
                    const MidiControllerEntry& entry = config.EntryAt(controller + channel * kNbControllersPerChannel);
                    // Unassigned entries and entries whose id is -1 are left out of the file, so a
                    // configuration with nothing assigned is written as an empty element.
                    if (!entry.mAssigned || entry.mParamId == -1)
                        continue;
                    xml_tools::Node* node = AddElement(document, configNode, kAssignmentElement);
                    AddAttribute(document, node, "controller", std::to_string(controller));
                    AddAttribute(document, node, "channel", std::to_string(channel));
                    AddAttribute(document, node, "paramid", std::to_string(entry.mParamId));
                    // Six decimals are enough to read back the same stored value: 64 is written as
                    // 0.503937, and 0.503937 * 127 rounds to 64 again.
                    AddAttribute(document, node, "min", Platform::FormatFixed((entry.mMin & 0xFF) / 127.0, 6));
                    AddAttribute(document, node, "max", Platform::FormatFixed((entry.mMax & 0xFF) / 127.0, 6));
                    AddAttribute(document, node, "isrelative", entry.mRelative == 1 ? "1" : "0");
                }
            }
        }
        if (!xml_tools::SaveDocumentToFile(path, &document))
        {
            LOG_AT(kCategory, CLog::kError, kMethod, " Failed to save midi config pref on file ", path);
            return false;
        }
        return true;
    }
    catch (const std::exception& e)
    {
        // Any exception while building or writing the file ends here and the method returns false.
        CLog::LogError("description", "[XML] Error on write midi config file ", path, " : ", e.what());
    }
    catch (...)
    {
        CLog::LogError("description", "[XML] Error on write midi config file ", path);
    }
    return false;
}

bool MidiConfigManager::LoadMIDIConfigs(const std::string& path)
{
    constexpr const char* kMethod = "Velmaro::WrapperLib::MidiConfigManager::LoadMIDIConfigs";
    try
    {
        xml_tools::Document document;
        std::string text;
        xml_tools::Node* root = xml_tools::GetRootNode(path, document, text);
        if (root == nullptr)
        {
            LOG_AT(kCategory, CLog::kError, kMethod, " Error on opening XML file : filename_plug_prefmidi = ", path);
            return false;
        }

        for (xml_tools::Node* configNode = root->first_node(kConfigElement); configNode != nullptr;
             configNode = configNode->next_sibling(kConfigElement))
        {
            const xml_tools::Attribute* nameAttribute = configNode->first_attribute("name");
            // A configuration without a name stops the load at once; configurations stored before
            // it stay in the list.
            if (nameAttribute == nullptr)
                return false;
            // Each configuration starts all zeros, so a file configuration replaces an existing
            // one of the same name entirely instead of merging assignments into it.
            MidiAssignmentConfig config(nameAttribute->value());
            // Names longer than a configuration holds are stored cut: look them up the same way.
            const std::string name = config.GetName();
            // The limit counts only names not yet present: a file may still replace existing
            // configurations while the list is full.
            if (FindMidiConfig(name) < 0 && GetMidiConfigNb() >= static_cast<int32>(kMaxMidiConfigs))
            {
                CLog::LogError(kCategory, "too many midi configurations in file ", path);
                return false;
            }

            for (xml_tools::Node* node = configNode->first_node(kAssignmentElement); node != nullptr;
                 node = node->next_sibling(kAssignmentElement))
            {
                // A bad entry is skipped with a line of its own; the others of the file still count.
                std::string reason;
                if (!ReadAssignment(node, mIsKnownParam, config, reason))
                    CLog::LogError(kCategory, "midi config \"", Shown(name.c_str(), name.size()), "\" in ", path,
                                   " : assignment skipped, ", reason, " : ", DescribeElement(node));
            }
            // A refused name is logged by SetMidiConfig; the other configurations are still read.
            SetMidiConfig(name, config);
        }

        // The current name is set only after every configuration is stored, so
        // SetCurrentMidiConfig can find one the file has just added; a name that matches nothing
        // leaves no current configuration.
        const xml_tools::Node* defaultNode = root->first_node(kRootChildDefault);
        XML_REQUIRED_NODE(defaultNode, kRootChildDefault);
        const xml_tools::Attribute* defaultName = defaultNode->first_attribute("name");
        XML_REQUIRED_ATTRIBUTE(defaultName, "name");
        SetCurrentMidiConfig(defaultName->value());
        return true;
    }
    catch (const std::exception& e)
    {
        CLog::LogError("description", "[XML] Error on parse midi config file ", path, " : ", e.what());
    }
    catch (...)
    {
        CLog::LogError("description", "[XML] Error on parse midi config file ", path);
    }
    return false;
}
}
