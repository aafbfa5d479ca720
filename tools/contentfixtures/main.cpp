// Writes a generated content library for manual checks and for other programs' tests:
//
//   aurelith-contentfixtures <folder>
//       makes <folder>/Spaces, Headphones, BinauralProfiles, Compensations (bundle files and one
//       item of its own) and News with one generated item each
//
//   aurelith-contentfixtures <folder> [--space ID,NAME,BASE]... [--profile ID,NAME,BASE[,default]]...
//                            [--impulse-headphones ID,NAME]...
//       makes just the items named: a space whose one playback system (101) plays the encoder
//       pair BASE_44100.bin / BASE_48000.bin, spaces sorted in the order given (the first is the
//       one selected at start); a binaural profile that plays the decoder pair of BASE (",default"
//       marks the default profile); headphones whose emulation is a unit impulse. Render data
//       comes from aurelith-renderdata (--plane-waves, --identity) or aurelith-binauraldecoder.
//
//   aurelith-contentfixtures --demo <folder>
//       makes the demo library (DemoLibraryWriter): a dozen spaces, headphones, compensations,
//       binaural profiles and news with pictures at the sizes the editor draws; <folder> must
//       be missing or empty.

#include "contentfixtures/CompensationsBinWriter.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "contentfixtures/DemoLibraryWriter.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: aurelith-contentfixtures <folder>\n"
                 "       aurelith-contentfixtures <folder> [--space ID,NAME,BASE]... [--profile ID,NAME,BASE[,default]]...\n"
                 "                                [--impulse-headphones ID,NAME]...\n"
                 "       aurelith-contentfixtures --demo <folder>\n";
    return 2;
}

/** "ID,NAME[,...]" with a positive identifier and a name; the number of fields is checked. */
bool parseItem (const juce::String& text, int minFields, int maxFields, juce::StringArray& fields)
{
    fields = juce::StringArray::fromTokens (text, ",", "");
    return fields.size() >= minFields && fields.size() <= maxFields && fields[0].containsOnly ("0123456789")
        && fields[0].getLargeIntValue() > 0 && fields[1].trim().isNotEmpty();
}

void writeOneOfEachKind (const juce::File& root)
{
    ContentFixtureWriter::writeSpace (root.getChildFile ("Spaces"), {});
    ContentFixtureWriter::writeHeadphones (root.getChildFile ("Headphones"), {});
    ContentFixtureWriter::writeBinauralProfile (root.getChildFile ("BinauralProfiles"), {});
    const auto compensations = root.getChildFile ("Compensations");
    ContentFixtureWriter::writeCompensation (compensations, {});
    ContentFixtureWriter::writeNews (root.getChildFile ("News"), {});

    const std::vector<CompensationsBinWriter::ListEntry> list { { 1, 1, "One", "Acme", "" }, { 2, 1, "Two", "Acme", "" } };
    CompensationsBinWriter::writeBundle (compensations.getChildFile ("CompensationsBundle.json"), 100, 1, "Bundle", list);
    CompensationsBinWriter::File bin;
    bin.records = { CompensationsBinWriter::makeRecord (1, 16), CompensationsBinWriter::makeRecord (2, 16) };
    CompensationsBinWriter::write (compensations.getChildFile ("compensations.bin"), bin);
}

int writeDemo (const juce::File& root)
{
    // Never written over: a demo library mixed with older items would show what it does not hold.
    if (root.exists() && (! root.isDirectory() || root.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0))
    {
        std::cerr << "not an empty folder: " << root.getFullPathName() << "\n";
        return 1;
    }
    try
    {
        DemoLibraryWriter::write (root);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << "wrote " << root.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String::fromUTF8 (argv[1]) == "--demo")
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        return writeDemo (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2])));
    }
    if (argc < 2 || juce::String::fromUTF8 (argv[1]).startsWith ("--"))
        return usage();

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto root = cwd.getChildFile (juce::String::fromUTF8 (argv[1]));

    std::vector<ContentFixtureWriter::Space> spaces;
    std::vector<ContentFixtureWriter::BinauralProfile> profiles;
    std::vector<ContentFixtureWriter::Headphones> headphones;
    for (int i = 2; i < argc; ++i)
    {
        const auto option = juce::String::fromUTF8 (argv[i]);
        if (i + 1 >= argc)
            return usage();
        const auto value = juce::String::fromUTF8 (argv[++i]);
        juce::StringArray f;
        if (option == "--space" && parseItem (value, 3, 3, f))
        {
            ContentFixtureWriter::Space s;
            s.id = f[0].getLargeIntValue();
            s.name = f[1];
            s.sort = (juce::int64) spaces.size() + 1;
            s.playbackSystems[0].renderDataFrom = cwd.getChildFile (f[2]).getFullPathName();
            spaces.push_back (s);
        }
        else if (option == "--profile" && parseItem (value, 3, 4, f) && (f.size() == 3 || f[3] == "default"))
        {
            ContentFixtureWriter::BinauralProfile p;
            p.id = f[0].getLargeIntValue();
            p.binauralId = p.id * 10;
            p.name = f[1];
            p.isDefaultProfile = f.size() == 4;
            p.renderDataFrom = cwd.getChildFile (f[2]).getFullPathName();
            profiles.push_back (p);
        }
        else if (option == "--impulse-headphones" && parseItem (value, 2, 2, f))
        {
            ContentFixtureWriter::Headphones h;
            h.id = f[0].getLargeIntValue();
            h.name = f[1];
            h.unitImpulse = true;
            headphones.push_back (h);
        }
        else
            return usage();
    }

    try
    {
        if (spaces.empty() && profiles.empty() && headphones.empty())
            writeOneOfEachKind (root);
        for (const auto& s : spaces)
            ContentFixtureWriter::writeSpace (root.getChildFile ("Spaces"), s);
        for (const auto& p : profiles)
            ContentFixtureWriter::writeBinauralProfile (root.getChildFile ("BinauralProfiles"), p);
        for (const auto& h : headphones)
            ContentFixtureWriter::writeHeadphones (root.getChildFile ("Headphones"), h);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << "wrote " << root.getFullPathName() << "\n";
    return 0;
}
