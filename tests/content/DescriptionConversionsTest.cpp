/*
 * Tests the conversions between the description records and juce::var objects, in both directions.
 * The writers are checked on key order (sorted by code point) and on the exact one-line text they
 * store. The readers are checked on round trips, on values given as text or as numbers, on numbers
 * outside a field's range, and on input that is not an object. parse reads text through
 * JSONFileReader as the program does, roundTrip writes a record's var and reads it back that way,
 * and writtenKeyOrder recovers key order from the written text. Fields that are never written come
 * back at their defaults or at values the reader derives.
 */
#include "content/DescriptionConversions.h"
#include "content/CompensationFiles.h"
#include "processor/foundation/JSONFileReader.h"

#include <gtest/gtest.h>

namespace
{
/** Texts are read as the program reads its files. */
juce::var parse (const juce::String& json)
{
    // The result of JSONFileReader::parse is ignored, so a text that fails to parse gives whatever
    // value holds afterwards; the tests rely only on good texts and on texts that are not objects.
    juce::var value;
    JSONFileReader::parse (json, value);
    return value;
}

/** The keys of a written object, in the order its JSON text lists them. */
juce::StringArray writtenKeyOrder (const juce::var& value)
{
    // The one-line form (second argument true) is the same form the stored-format test compares
    // against, so the positions found here are positions in that text.
    const auto text = juce::JSON::toString (value, true);
    juce::StringArray keys;
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.add (property.name.toString());
    // Positions in the text, so the check is on the written form and not on our own list.
    std::vector<std::pair<int, juce::String>> positions;
    // The search includes the closing quote and the colon, so a key is matched where it is written
    // as a key; a string value equal to a key name is not followed by a colon. A key that is not
    // found gets -1 and would sort to the front.
    for (const auto& key : keys)
        positions.emplace_back (text.indexOf ("\"" + key + "\":"), key);
    // Pairs sort by position first. For {"B":1,"A":2} the pairs are (1,"B") and (7,"A"), so the
    // result is B, A: the written order, whatever order the property set holds.
    std::sort (positions.begin(), positions.end());
    juce::StringArray ordered;
    for (const auto& [at, key] : positions)
        ordered.add (key);
    return ordered;
}

// This writes in the default multi-line form and reads it back with the program's reader, so
// escaping and number forms must survive both steps.
juce::var roundTrip (const juce::var& value) { return parse (juce::JSON::toString (value)); }
}

// Code-point order puts every upper-case initial before a lower-case one, which is why
// autoDownload, binauralId, compensations and zipFileLink come after Version in the lists below.
TEST (DescriptionConversions, WrittenKeysAreInCodePointOrder)
{
    SpaceContentDescription space;
    // These three fields are set only to show that they are never written: none of their keys
    // appears in the expected list for the space.
    space.playbackSystems[1].Name = "never written";
    space.folder = "/never/written";
    space.selectedPlaybackSystem = 9;

    // Default-constructed records still write every key in their list, so the lists hold for empty
    // records too.
    const std::pair<juce::var, juce::StringArray> cases[] = {
        { spaceDescriptionToVar (space),
          { "CapturedBy", "Category", "DefaultPlaybackSystem", "DescriptionType", "ID", "Name", "PreviewDialogImage",
            "PreviewDialogText", "ReverbLength", "Sort", "TileImage", "Tooltip", "Version", "autoDownload" } },
        { headphonesDescriptionToVar ({}),
          { "BigImage", "BinFileBaseName", "CapturedBy", "Category", "DescriptionType", "ID", "Name", "PreviewDialogImage",
            "PreviewDialogText", "Sort", "TileImage", "Tooltip", "Version", "autoDownload" } },
        { binauralProfileDescriptionToVar ({}),
          { "BinFileBaseName", "ID", "Name", "Version", "binauralId", "isDefaultProfile", "isUserProfile", "zipFileLink" } },
        { compensationDescriptionToVar ({}), { "BinFileBaseName", "Brand", "ID", "Name", "Version" } },
        { newsDescriptionToVar ({}), { "ID", "ImgName", "Link", "LinkText", "Subtitle", "Text", "Title", "WasRead" } },
        { compensationBundleToVar ({}), { "ID", "Name", "Version", "compensations", "zipFileLink" } },
    };
    // Both sides are joined with commas so that a failure prints the whole written order next to
    // the expected one.
    for (const auto& [value, expected] : cases)
        EXPECT_EQ (writtenKeyOrder (value).joinIntoString (","), expected.joinIntoString (","));

    // The key positions alone would not catch stray text before the first key or after the last
    // one, so the raw text is also checked at both ends.
    const auto text = juce::JSON::toString (headphonesDescriptionToVar ({}), true);
    EXPECT_TRUE (text.startsWith ("{\"BigImage\":")) << text;
    // trimStart is needed because the one-line form writes a space after each comma, as the stored
    // texts below show.
    EXPECT_TRUE (text.fromLastOccurrenceOf (",", false, false).trimStart().startsWith ("\"autoDownload\":")) << text;
}

TEST (DescriptionConversions, SpaceRoundTripAndIdentifierFromText)
{
    SpaceContentDescription s;
    // 2^33 + 5 = 8589934597, a value that needs more than 32 bits. The text cases below use the
    // same number.
    s.ID = (juce::int64 (1) << 33) + 5;
    s.Sort = 1;
    s.Version = 3;
    s.DescriptionType = 1;
    s.autoDownload = true;
    s.Category = 4;
    // The embedded double quotes must be escaped on writing and unescaped on reading for the Name
    // to compare equal.
    s.Name = "Hall \"A\"";
    s.Tooltip = "tip";
    s.DefaultPlaybackSystem = 101;
    s.TileImage = "TileImage.jpg";
    s.ReverbLength = 1.25f;
    s.PreviewDialogImage = "PreviewImage.jpg";
    s.PreviewDialogText = "text";
    s.CapturedBy = "crew";
    // It is set to 555 but read back as 101: the field is not stored, and the reader fills it from
    // DefaultPlaybackSystem.
    s.selectedPlaybackSystem = 555;
    // The following three fields are local state and are not written, so each comes back at its
    // default.
    s.isFavourite = true;
    s.playbackSystems[1].ID = 101;
    s.folder = "/x";

    const auto r = spaceDescriptionFromVar (roundTrip (spaceDescriptionToVar (s)));
    EXPECT_EQ (r.ID, s.ID);
    EXPECT_EQ (r.Sort, 1);
    EXPECT_EQ (r.Version, 3);
    EXPECT_EQ (r.DescriptionType, 1);
    EXPECT_TRUE (r.autoDownload);
    EXPECT_EQ (r.Category, 4);
    EXPECT_EQ (r.Name, s.Name);
    EXPECT_EQ (r.Tooltip, "tip");
    EXPECT_EQ (r.DefaultPlaybackSystem, 101);
    EXPECT_EQ (r.selectedPlaybackSystem, 101);
    EXPECT_EQ (r.TileImage, "TileImage.jpg");
    EXPECT_FLOAT_EQ (r.ReverbLength, 1.25f);
    EXPECT_EQ (r.PreviewDialogImage, "PreviewImage.jpg");
    EXPECT_EQ (r.PreviewDialogText, "text");
    EXPECT_EQ (r.CapturedBy, "crew");
    EXPECT_FALSE (r.isFavourite);
    EXPECT_TRUE (r.playbackSystems.empty());
    EXPECT_TRUE (r.folder.isEmpty());

    struct Case
    {
        const char* json;
        juce::int64 id;
    };
    // An ID may be a JSON number or a text. A text is read from its leading whitespace, sign and
    // digits up to the first other character, so "  -42abc" gives -42, while "abc" and "" give 0.
    // Keys are case-sensitive, so "id" leaves ID at 0.
    for (const auto& c : { Case { R"({"ID": "8589934597"})", 8589934597 }, Case { R"({"ID": 8589934597})", 8589934597 },
                           Case { R"({"ID": "  -42abc"})", -42 }, Case { R"({"ID": "abc"})", 0 }, Case { R"({"ID": ""})", 0 },
                           Case { R"({"id": 5})", 0 } })
        EXPECT_EQ (spaceDescriptionFromVar (parse (c.json)).ID, c.id) << c.json;

    // Playback system IDs are read the same way, so a text above 32 bits keeps its full value.
    EXPECT_EQ (playbackSystemDescriptionFromVar (parse (R"({"ID": "8589934597", "Name": "S"})")).ID, 8589934597);

    // Without a DefaultPlaybackSystem key both that field and the derived selectedPlaybackSystem
    // stay at 0.
    const auto noDefault = spaceDescriptionFromVar (parse (R"({"ID": 1})"));
    EXPECT_EQ (noDefault.DefaultPlaybackSystem, 0);
    EXPECT_EQ (noDefault.selectedPlaybackSystem, 0);
}

TEST (DescriptionConversions, ValuesAreReadThroughTheirTextAndNumberForms)
{
    // Each value tests one form: "77" and "3" are texts read as integers, 2.9 is truncated to 2, 1
    // is read as true, and the number 12 becomes the text "12". Sort 4294967297 = 2^32 + 1 needs a
    // 64-bit field. An unknown key such as Extra is ignored.
    const auto h = headphonesDescriptionFromVar (parse (R"({"ID": "77", "Version": "3", "Category": 2.9,
        "autoDownload": 1, "Name": 12, "Sort": 4294967297, "Extra": "ignored"})"));
    EXPECT_EQ (h.ID, 77);
    EXPECT_EQ (h.Version, 3);
    EXPECT_EQ (h.Category, 2);
    EXPECT_TRUE (h.autoDownload);
    EXPECT_EQ (h.Name, "12");
    EXPECT_EQ (h.Sort, 4294967297);
}

TEST (DescriptionConversions, NonObjectsGiveDefaults)
{
    // An array, a number, a text and null all parse, but none is an object. Every reader is
    // expected to return its default record for them instead of failing.
    for (const char* json : { "[1, 2]", "12", "\"text\"", "null" })
    {
        const auto value = parse (json);
        EXPECT_EQ (spaceDescriptionFromVar (value).ID, 0) << json;
        EXPECT_TRUE (headphonesDescriptionFromVar (value).Name.isEmpty()) << json;
        EXPECT_EQ (binauralProfileDescriptionFromVar (value).Version, 0) << json;
        EXPECT_FALSE (newsDescriptionFromVar (value).WasRead) << json;
        EXPECT_TRUE (compensationBundleFromVar (value).compensations.empty()) << json;
    }
}

TEST (DescriptionConversions, HeadphonesProfileCompensationAndNewsRoundTrips)
{
    HeadphonesContentDescription h;
    h.ID = 21;
    h.Version = 2;
    h.DescriptionType = 1;
    h.Sort = 5;
    h.autoDownload = true;
    h.Category = 2;
    h.Name = "Cans";
    h.Tooltip = "t";
    h.TileImage = "T.jpg";
    h.BigImage = "B.jpg";
    h.CapturedBy = "c";
    h.PreviewDialogImage = "P.jpg";
    h.PreviewDialogText = "p";
    h.BinFileBaseName = "ENC_VST";
    h.isFavourite = true;
    const auto hr = headphonesDescriptionFromVar (roundTrip (headphonesDescriptionToVar (h)));
    // Comparing the rewritten text checks every written field at once, so any field lost on the
    // way differs here.
    EXPECT_EQ (juce::JSON::toString (headphonesDescriptionToVar (hr)), juce::JSON::toString (headphonesDescriptionToVar (h)));
    EXPECT_FALSE (hr.isFavourite);

    BinauralProfileDescription p;
    p.ID = 31;
    p.binauralId = 310;
    // 2^32 + 1 = 4294967297: a Version that would lose its high bit in a 32-bit field.
    p.Version = (juce::int64 (1) << 32) + 1;
    p.Name = "Me";
    p.BinFileBaseName = "DEC";
    p.zipFileLink = "https://example.invalid/p.zip";
    p.isDefaultProfile = true;
    p.isUserProfile = true;
    p.folder = "/f";
    const auto pr = binauralProfileDescriptionFromVar (roundTrip (binauralProfileDescriptionToVar (p)));
    EXPECT_EQ (pr.Version, (juce::int64 (1) << 32) + 1);
    EXPECT_EQ (pr.binauralId, 310);
    EXPECT_EQ (pr.zipFileLink, p.zipFileLink);
    EXPECT_TRUE (pr.isDefaultProfile && pr.isUserProfile);
    EXPECT_TRUE (pr.folder.isEmpty());

    HeadphoneCompensationDescription c;
    c.ID = 7;
    c.Version = 4;
    c.Name = "X 1";
    c.Brand = "Acme";
    c.BinFileBaseName = "COMP";
    c.zipFileLink = "https://example.invalid/c.zip";
    const auto cr = compensationDescriptionFromVar (roundTrip (compensationDescriptionToVar (c)));
    EXPECT_EQ (cr.Brand, "Acme");
    EXPECT_EQ (cr.BinFileBaseName, "COMP");
    // The compensation writer leaves out zipFileLink (see the key list above), so a round trip
    // loses it even though the reader reads it.
    EXPECT_TRUE (cr.zipFileLink.isEmpty());

    NewsDescription n;
    n.ID = 41;
    n.Title = "T";
    n.Text = "x";
    n.Subtitle = "s";
    n.ImgName = "N.jpg";
    n.Link = "l";
    n.LinkText = "lt";
    n.WasRead = false;
    const auto nr = newsDescriptionFromVar (roundTrip (newsDescriptionToVar (n)));
    EXPECT_EQ (juce::JSON::toString (newsDescriptionToVar (nr)), juce::JSON::toString (newsDescriptionToVar (n)));
    EXPECT_TRUE (newsDescriptionFromVar (roundTrip (newsDescriptionToVar (NewsDescription()))).WasRead);
    EXPECT_FALSE (newsDescriptionFromVar (parse (R"({"ID": 41, "Title": "T"})")).WasRead);
}

TEST (DescriptionConversions, NumbersBeyondAFieldsRangeReadAsZero)
{
    // A double outside the integer's range has no integer value (the plain cast would be
    // undefined); in range it is truncated toward zero as before.
    const auto h = headphonesDescriptionFromVar (parse (R"({"ID": 1e300, "Version": -1e300, "Category": 3e9,
        "Sort": 1e19, "DescriptionType": -2147483648.5})"));
    // 1e300 and -1e300 lie outside every integer range, so both read as 0.
    EXPECT_EQ (h.ID, 0);
    EXPECT_EQ (h.Version, 0);
    // 3e9 is above 2147483647, so Category reads as 0. Sort 1e19 is above 9223372036854775807, the
    // 64-bit maximum, so it also reads as 0.
    EXPECT_EQ (h.Category, 0);
    EXPECT_EQ (h.Sort, 0);
    // -2147483648.5 truncates toward zero to -2147483648, which is exactly the smallest int and so
    // in range.
    EXPECT_EQ (h.DescriptionType, std::numeric_limits<int>::min());

    const auto p = binauralProfileDescriptionFromVar (parse (R"({"Version": -9223372036854775808.0, "binauralId": 9223372036854775808.0})"));
    // -9223372036854775808.0 is exactly -2^63, the smallest 64-bit value, so it is kept.
    EXPECT_EQ (p.Version, std::numeric_limits<juce::int64>::min());
    // 9223372036854775808.0 is 2^63, one above the 64-bit maximum, so it reads as 0.
    EXPECT_EQ (p.binauralId, 0);
}

namespace
{
/** Records with every field set, texts with characters the writer must escape. */
SpaceContentDescription filledSpace()
{
    // Every written field gets a value that is not its default, so a dropped field would show in
    // the stored text.
    SpaceContentDescription s;
    s.ID = (juce::int64 (1) << 33) + 5;
    s.Sort = -3;
    s.Version = 7;
    s.DescriptionType = 1;
    s.autoDownload = true;
    s.Category = 8;
    s.Name = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \"B\""));
    s.Tooltip = "line\nbreak";
    // 4294967297 = 2^32 + 1 shows that the default playback system ID is written with all 64 bits.
    s.DefaultPlaybackSystem = 4294967297;
    s.TileImage = "Tile.jpg";
    // 0.1f is not exact in binary. It is written through double as 0.1000000014901161, the value
    // the stored text expects.
    s.ReverbLength = 0.1f;
    s.PreviewDialogImage = "Preview.jpg";
    s.PreviewDialogText = "back\\slash";
    s.CapturedBy = "crew";
    return s;
}

HeadphonesContentDescription filledHeadphones()
{
    HeadphonesContentDescription h;
    h.ID = 21;
    h.Version = 2;
    h.DescriptionType = 0;
    // 9000000000 is above the 32-bit range, so the stored text would show a wrapped value if Sort
    // were cut to 32 bits.
    h.Sort = 9000000000;
    h.autoDownload = false;
    h.Category = 2;
    h.Name = "Cans";
    h.Tooltip = "t";
    h.TileImage = "T.jpg";
    h.BigImage = "B.jpg";
    h.CapturedBy = "c";
    h.PreviewDialogImage = "P.jpg";
    h.PreviewDialogText = "p";
    h.BinFileBaseName = "ENC_VST";
    return h;
}

HeadphoneCompensationDescription filledCompensation (juce::int64 id)
{
    HeadphoneCompensationDescription c;
    c.ID = id;
    c.Version = (juce::int64 (1) << 32) + 1;
    // The id is built into Name and BinFileBaseName so that the bundle's entries can be told apart
    // in its text.
    c.Name = "X " + juce::String (id);
    c.Brand = "Acme";
    c.BinFileBaseName = "COMP_" + juce::String (id);
    c.zipFileLink = "https://example.invalid/c.zip";
    return c;
}
}

TEST (DescriptionConversions, WrittenTextsAreTheStoredFormat)
{
    BinauralProfileDescription p;
    p.ID = 31;
    p.binauralId = 310;
    p.Version = (juce::int64 (1) << 32) + 1;
    p.Name = "Me";
    p.BinFileBaseName = "DEC";
    p.zipFileLink = "https://example.invalid/p.zip";
    p.isDefaultProfile = true;
    p.isUserProfile = false;

    NewsDescription n;
    n.ID = 41;
    n.Title = "T";
    n.Text = "x";
    n.Subtitle = "s";
    n.ImgName = "N.jpg";
    n.Link = "https://example.invalid/n";
    n.LinkText = "lt";
    n.WasRead = false;

    HeadphoneCompensationBundleDescription bundle;
    bundle.ID = 100;
    bundle.Version = 3;
    bundle.Name = "Bundle";
    bundle.zipFileLink = "z";
    // The entries are inserted as 9 and then 3, but the expected text lists 3 first: the bundle
    // writes compensations in key order, not insertion order.
    for (const juce::int64 id : { 9, 3 })
        bundle.compensations[id] = filledCompensation (id);

    struct Case
    {
        const char* what;
        juce::var written;
        const char* text;
    };
    // Each expected text is the exact one-line form, with ", " and ": " as separators. Inside the
    // bundle, each compensation again leaves out its zipFileLink, while the bundle writes its own
    // zipFileLink last.
    const Case cases[] = {
        { "space", spaceDescriptionToVar (filledSpace()),
          R"({"CapturedBy": "crew", "Category": 8, "DefaultPlaybackSystem": 4294967297, "DescriptionType": 1, "ID": 8589934597, )"
          R"("Name": "Caf\u00e9 \"B\"", "PreviewDialogImage": "Preview.jpg", "PreviewDialogText": "back\\slash", )"
          R"("ReverbLength": 0.1000000014901161, "Sort": -3, "TileImage": "Tile.jpg", "Tooltip": "line\nbreak", "Version": 7, "autoDownload": true})" },
        { "headphones", headphonesDescriptionToVar (filledHeadphones()),
          R"({"BigImage": "B.jpg", "BinFileBaseName": "ENC_VST", "CapturedBy": "c", "Category": 2, "DescriptionType": 0, "ID": 21, )"
          R"("Name": "Cans", "PreviewDialogImage": "P.jpg", "PreviewDialogText": "p", "Sort": 9000000000, "TileImage": "T.jpg", )"
          R"("Tooltip": "t", "Version": 2, "autoDownload": false})" },
        { "binaural profile", binauralProfileDescriptionToVar (p),
          R"({"BinFileBaseName": "DEC", "ID": 31, "Name": "Me", "Version": 4294967297, "binauralId": 310, )"
          R"("isDefaultProfile": true, "isUserProfile": false, "zipFileLink": "https://example.invalid/p.zip"})" },
        { "compensation", compensationDescriptionToVar (filledCompensation (7)),
          R"({"BinFileBaseName": "COMP_7", "Brand": "Acme", "ID": 7, "Name": "X 7", "Version": 4294967297})" },
        { "news", newsDescriptionToVar (n),
          R"({"ID": 41, "ImgName": "N.jpg", "Link": "https://example.invalid/n", "LinkText": "lt", "Subtitle": "s", "Text": "x", )"
          R"("Title": "T", "WasRead": false})" },
        { "compensation bundle", compensationBundleToVar (bundle),
          R"({"ID": 100, "Name": "Bundle", "Version": 3, "compensations": [)"
          R"({"BinFileBaseName": "COMP_3", "Brand": "Acme", "ID": 3, "Name": "X 3", "Version": 4294967297}, )"
          R"({"BinFileBaseName": "COMP_9", "Brand": "Acme", "ID": 9, "Name": "X 9", "Version": 4294967297}], "zipFileLink": "z"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (juce::JSON::toString (c.written, true), juce::String (c.text)) << c.what;

    // Each stored text reads back into the record that wrote it: every written key is also read.
    const auto rewritten = [] (const char* text, auto fromVar, auto toVar) {
        return juce::JSON::toString (toVar (fromVar (parse (text))), true);
    };
    EXPECT_EQ (rewritten (cases[0].text, spaceDescriptionFromVar, spaceDescriptionToVar), juce::String (cases[0].text));
    EXPECT_EQ (rewritten (cases[1].text, headphonesDescriptionFromVar, headphonesDescriptionToVar), juce::String (cases[1].text));
    EXPECT_EQ (rewritten (cases[2].text, binauralProfileDescriptionFromVar, binauralProfileDescriptionToVar), juce::String (cases[2].text));
    EXPECT_EQ (rewritten (cases[3].text, compensationDescriptionFromVar, compensationDescriptionToVar), juce::String (cases[3].text));
    EXPECT_EQ (rewritten (cases[4].text, newsDescriptionFromVar, newsDescriptionToVar), juce::String (cases[4].text));
    EXPECT_EQ (rewritten (cases[5].text, compensationBundleFromVar, compensationBundleToVar), juce::String (cases[5].text));
}

TEST (DescriptionConversions, ReadOnlyKeysAreReadButNeverWritten)
{
    // The compensation's link comes only from the service; a playback system is never written.
    const auto compensation = compensationDescriptionFromVar (parse (
        R"({"zipFileLink": "https://example.invalid/c.zip", "ID": 7})"));
    EXPECT_EQ (compensation.zipFileLink, "https://example.invalid/c.zip");
    EXPECT_EQ (compensation.ID, 7);

    const auto ps = playbackSystemDescriptionFromVar (parse (
        R"({"ID": "12", "Name": "Stereo", "ImageName": "Front.png", "BinFileBaseName": "ENC", "folder": "/not/read"})"));
    EXPECT_EQ (ps.ID, 12);
    EXPECT_EQ (ps.Name, "Stereo");
    EXPECT_EQ (ps.ImageName, "Front.png");
    EXPECT_EQ (ps.BinFileBaseName, "ENC");
    EXPECT_TRUE (ps.folder.isEmpty());

    // "PlaybackSystemsJSONs" belongs to the file reader, not to the record.
    const auto space = spaceDescriptionFromVar (parse (R"({"PlaybackSystemsJSONs": [{"Name": "a.json"}]})"));
    EXPECT_TRUE (space.playbackSystems.empty());
    EXPECT_FALSE (juce::JSON::toString (spaceDescriptionToVar (space)).contains ("PlaybackSystemsJSONs"));
}

TEST (DescriptionConversions, WideIntegersTextsAndFloatsBeyondAFieldsRangeReadAsZero)
{
    // A 64-bit integer is not cut to a 32-bit field, a text's digits do not wrap around, and a
    // number beyond the float range is no infinity (which the writer would store as null).
    struct Case
    {
        const char* json;
        int version; // 32-bit
        juce::int64 sort; // 64-bit
        float reverbLength;
    };
    const Case cases[] = {
        { R"({"Version": 4294967297, "Sort": 4294967297})", 0, 4294967297, 0.0f },
        { R"({"Version": -2147483648, "Sort": -9223372036854775808})", std::numeric_limits<int>::min(),
          std::numeric_limits<juce::int64>::min(), 0.0f },
        { R"({"Version": "2147483648", "Sort": "99999999999999999999"})", 0, 0, 0.0f },
        { R"({"Version": " -2147483648x", "Sort": "-9223372036854775808"})", std::numeric_limits<int>::min(),
          std::numeric_limits<juce::int64>::min(), 0.0f },
        { R"({"Version": "12.9", "Sort": "-0"})", 12, 0, 0.0f },
        { R"({"ReverbLength": 1e39})", 0, 0, 0.0f },
        { R"({"ReverbLength": -1e39})", 0, 0, 0.0f },
        { R"({"ReverbLength": "nan"})", 0, 0, 0.0f },
        { R"({"ReverbLength": "-inf"})", 0, 0, 0.0f },
        { R"({"ReverbLength": 3.4e38})", 0, 0, 3.4e38f },
        { R"({"ReverbLength": "2.5"})", 0, 0, 2.5f },
    };
    for (const auto& c : cases)
    {
        const auto space = spaceDescriptionFromVar (parse (c.json));
        EXPECT_EQ (space.Version, c.version) << c.json;
        EXPECT_EQ (space.Sort, c.sort) << c.json;
        EXPECT_EQ (space.ReverbLength, c.reverbLength) << c.json;
        // A non-finite ReverbLength would be written as null, so the absence of null shows that no
        // such value was stored.
        EXPECT_FALSE (juce::JSON::toString (spaceDescriptionToVar (space)).contains ("null")) << c.json;
    }
}
