/*
 * Keeps the program's settings in a juce::PropertiesFile that has no file of its own, so the base
 * class never reads or saves anything, and does the file work here. The constructor loads mPath
 * through a bounded read of a regular file and records the outcome in mFound. Each later property
 * change rewrites the whole set through ReplaceFileWith. The destructor writes again only when the
 * last write failed. Values round-trip as VALUE elements: a value that is XML becomes a child
 * element, and any other value becomes the val attribute.
 */
#include "standalonevst3/src/PreferencesFile.h"

#include <utility>

#include "basictools/SafeFile.h"
#include "log/CLog.h"
#include "platform/FileRead.h"

namespace Velmaro::Standalone
{
namespace
{
constexpr const char* kCategory = "init";
// The framework's XML properties format, so files written by earlier versions still read.
constexpr const char* kFileTag = "PROPERTIES";
constexpr const char* kValueTag = "VALUE";
constexpr const char* kNameAttribute = "name";
constexpr const char* kValueAttribute = "val";

juce::PropertiesFile::Options MakeOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Saved by this class alone, as soon as a setting changes.
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

PreferencesFile::PreferencesFile(std::string inPath)
    : juce::PropertiesFile(juce::File(), MakeOptions()), mPath(std::move(inPath))
{
    // Load fills the property array directly, so loading neither marks mChanged nor writes the
    // file back.
    Load();
}

PreferencesFile::~PreferencesFile()
{
    try
    {
        // propertyChanged has already written every change, so mChanged is still true here only
        // when that write failed. This is the last retry.
        WriteIfChanged();
    }
    catch (...)
    {
        // A destructor must not throw, so a failure is logged and the settings are lost.
        CLog::LogError(kCategory, "HOST settings not written to ", mPath);
    }
}

void PreferencesFile::Load()
{
    std::string text;
    const Platform::FileReadStatus status = Platform::ReadRegularFile(mPath, kMaxBytes, text);
    // A missing file is the normal first start. It is not logged, and the first changed setting
    // creates it.
    if (status == Platform::FileReadStatus::kMissing)
    {
        mFound = Found::kMissing;
        return;
    }
    // Any other status, for example a file too large for kMaxBytes or one that is not a regular
    // file, refuses the file. The properties stay empty and the file stays untouched until a
    // setting changes.
    if (status != Platform::FileReadStatus::kOk)
    {
        CLog::LogError(kCategory, "HOST settings file not read (", Platform::DescribeFileRead(status),
                       "), left as it is: ", mPath);
        mFound = Found::kRefused;
        return;
    }
    // The result is null both for text that is not XML and for XML whose root tag is not
    // PROPERTIES.
    const std::unique_ptr<juce::XmlElement> document = juce::parseXMLIfTagMatches(juce::String(text), kFileTag);
    if (document == nullptr)
    {
        CLog::LogError(kCategory, "HOST settings file unreadable, left as it is: ", mPath);
        mFound = Found::kRefused;
        return;
    }
    for (const juce::XmlElement* element : document->getChildWithTagNameIterator(kValueTag))
    {
        const juce::String name = element->getStringAttribute(kNameAttribute);
        // An entry without a name cannot be a key, so it is skipped.
        if (name.isEmpty())
            continue;
        // A child element takes precedence over the val attribute. It is kept as single-line XML
        // text without a header, which Write parses back into an element.
        const juce::XmlElement* child = element->getFirstChildElement();
        getAllProperties().set(name, child != nullptr
                                         ? child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                         : element->getStringAttribute(kValueAttribute));
    }
    mFound = Found::kRead;
}

bool PreferencesFile::Write()
{
    juce::XmlElement document(kFileTag);
    const juce::StringPairArray& properties = getAllProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        juce::XmlElement* element = document.createNewChildElement(kValueTag);
        element->setAttribute(kNameAttribute, properties.getAllKeys()[i]);
        // A value that is XML itself is kept as such.
        if (std::unique_ptr<juce::XmlElement> child = juce::parseXML(properties.getAllValues()[i]))
            element->addChildElement(child.release());
        else
            element->setAttribute(kValueAttribute, properties.getAllValues()[i]);
    }
    // On failure mChanged stays true, so the next change or the destructor tries again.
    if (!ReplaceFileWith(mPath, document.toString().toStdString(), {}, kCategory))
    {
        CLog::LogError(kCategory, "HOST settings not written, the previous file is kept: ", mPath);
        return false;
    }
    mChanged = false;
    // A successful write replaces a refused or missing file, so from now on the file counts as
    // read.
    mFound = Found::kRead;
    return true;
}

bool PreferencesFile::WriteIfChanged()
{
    // Nothing changed means nothing to do, and that counts as success without touching the file.
    return !mChanged || Write();
}

void PreferencesFile::propertyChanged()
{
    // The base call still sends its change message to listeners.
    juce::PropertiesFile::propertyChanged();
    // Set before writing, so a failed Write leaves the flag for WriteIfChanged to retry.
    mChanged = true;
    Write();
}
} // namespace Velmaro::Standalone
