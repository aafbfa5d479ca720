// Any bytes as a text from outside: the UTF-8 checks against a decoder written apart from
// them, then as every text field of the service's replies through their conversions into
// records (using the results as the program does: links become juce::URLs), and as the
// bytes of a JSON file.
#include "processor/foundation/JSONFileReader.h"
#include "processor/foundation/UTF8Text.h"
#include "service/ServiceReplyConversions.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
namespace model = org::openapitools::client::model;

/** Well-formed UTF-8 without NUL, decoded code point by code point. */
bool referenceIsValid (const std::string& text)
{
    // A reference decoder written apart from UTF8Text: the lead byte fixes how many continuation
    // bytes follow.
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = (uint8_t) text[i];
        // NUL is rejected although it is well-formed UTF-8, matching the no-NUL rule.
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t point = 0;
        // For example, 0xC3 matches 110xxxxx, giving one extra byte with payload 0x03.
        // Continuation bytes used as a lead, and leads of 0xF8 and up, fall to the final else.
        if ((lead & 0xe0) == 0xc0)
            extra = 1, point = lead & 0x1f;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, point = lead & 0x0f;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, point = lead & 0x07;
        else
            return false;
        // The last continuation byte sits at i + extra, which must be below size, hence >=.
        if (i + (size_t) extra >= text.size())
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = (uint8_t) text[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            point = (point << 6) | (next & 0x3f);
        }
        const uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), points beyond U+10FFFF, and
        // UTF-16 surrogates.
        if (point < smallest[extra] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

// Applies the operations the program applies to text, so a malformed string that reaches a record
// is exercised beyond its construction.
void use (const juce::String& text)
{
    juce::ignoreUnused (text.toStdString(), text.hashCode64(), text.toUpperCase(), text.replace ("/", "_"));
}

// Also parses the text as a juce::URL and reads back its parts.
void useLink (const juce::String& link)
{
    use (link);
    const juce::URL url (link);
    juce::ignoreUnused (url.toString (true), url.getFileName(), url.getDomain());
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    // Four invariants, each aborting for the fuzzer on failure. isValid agrees with the reference.
    // repaired is always valid and leaves valid input unchanged. checked is present exactly for
    // valid input and round-trips. replacingInvalid equals repaired.
    const bool valid = UTF8Text::isValid (bytes);
    if (valid != referenceIsValid (bytes))
        std::abort();
    const auto repaired = UTF8Text::repaired (bytes.data(), bytes.size());
    if (! referenceIsValid (repaired) || (valid && repaired != bytes))
        std::abort();
    const auto checked = UTF8Text::checked (bytes);
    if (checked.has_value() != valid || (valid && checked->toStdString() != bytes))
        std::abort();
    if (UTF8Text::replacingInvalid (bytes).toStdString() != repaired)
        std::abort();

    using namespace ServiceReplyConversions;
    // The same bytes go into every text field of each reply model.
    auto room = std::make_shared<model::RoomPreview>();
    room->setName (bytes);
    room->setSummary (bytes);
    room->setTileImage (bytes);
    room->setPreviewImageLarge (bytes);
    room->setDescription (bytes);
    room->setAuthorName (bytes);
    const auto space = spaceDescriptionFromRoomPreview (room);
    use (space.Name);
    use (space.getItemFolderName());
    useLink (space.TileImage);

    auto headphones = std::make_shared<model::HeadphoneEmulationPreview>();
    headphones->setName (bytes);
    headphones->setTileImage (bytes);
    const auto cans = headphonesDescriptionFromPreview (headphones);
    use (cans.Name);
    useLink (cans.TileImage);

    auto profile = std::make_shared<model::BinauralProfile>();
    profile->setName (bytes);
    profile->setBinFileBaseName (bytes);
    profile->setZipFileLink (bytes);
    profile->setZipFileMD5 (bytes);
    const auto profileRecord = binauralProfileDescriptionFromModel (profile);
    use (profileRecord.getItemFolderName());
    useLink (profileRecord.zipFileLink);

    auto bundle = std::make_shared<model::HeadphoneCompensationsBundle>();
    bundle->setName (bytes);
    bundle->setZipFileLink (bytes);
    useLink (compensationBundleDescriptionFromModel (bundle).zipFileLink);

    auto news = std::make_shared<model::News>();
    news->setTitle (bytes);
    news->setText (bytes);
    news->setLink (bytes);
    news->setPhotoUrls (bytes);
    const auto newsRecord = newsDescriptionFromModel (news);
    use (newsRecord.Title);
    useLink (newsRecord.Link);
    useLink (newsRecord.ImgName);

    auto update = std::make_shared<model::SoftwareUpdate>();
    update->setVersion (bytes);
    update->setLink (bytes);
    useLink (softwareUpdateDescriptionFromModel (update).link);

    auto link = std::make_shared<model::ContentDownloadLink>();
    link->setZipFileLink (bytes);
    juce::ignoreUnused (downloadLinkToUrl (link).toString (true));

    auto user = std::make_shared<model::User>();
    user->setCurrentUser (std::make_shared<model::User_current_user>());
    user->setToken (bytes);
    user->setHrtfTrainingLink (bytes);
    const auto tokens = tokensFromUser (user, "someone");
    use (tokens.token);
    useLink (tokens.hrttfTrainingLink);

    // Last, the raw input as a JSON file's bytes. The parse result is ignored; only a crash or
    // abort counts.
    juce::var value;
    const juce::MemoryBlock file (data, size);
    JSONFileReader::parse (JSONFileReader::textOf (file), value);
    return 0;
}
