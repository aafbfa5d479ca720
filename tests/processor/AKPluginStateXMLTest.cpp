/*
 * Round-trips plugin state through the host blob and the XML writer. A blob is a 4-byte magic, a
 * 4-byte length field, the UTF-8 XML text and a zero byte, and blobAround builds such blobs by
 * hand so setStateInformation can be fed good, damaged, oversized and foreign state. snapshot
 * turns every carried value into text, so a whole restore is checked in one comparison, while a
 * malformed case must leave the saved state byte for byte unchanged. CoupledProcessor shows how a
 * derived processor defers its parameter reactions while the writer restores, then reconciles them
 * in parametersRestored.
 */
#include "processor/AKPluginStateXML.h"
#include "processor/AKPluginProcessorBase.h"
#include "processor/NonParameterDataManager.h"
#include "processor/VeldhallAudioProcessor.h"
#include "processor/foundation/ApproximateEquality.h"
#include "processor/foundation/GuardedXMLReader.h"
#include "support/XmlTreeSize.h"

#include <gtest/gtest.h>

namespace
{
// A missing id gives NaN, which equals nothing, so a wrong id fails a check instead of passing
// with a plausible number.
float realValue (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* p = tree.getParameter (id);
    return p == nullptr ? std::nanf ("") : p->convertFrom0to1 (p->getValue());
}

// Takes a real value (dB, choice index, 0 or 1) and converts it to normalised before notifying, so
// listeners such as CoupledProcessor::parameterChanged run.
void setRealValue (juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    auto* p = tree.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

void restore (juce::AudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

/** A blob in the host's layout around any text, with a length field of our choosing. */
juce::MemoryBlock blobAround (const juce::String& text, juce::int64 lengthField)
{
    // setStateInformation accepts this magic, as the restoring tests show. The length field is
    // cast to a 32-bit int, so 0x80000000 is written with only its top bit set and -5 becomes a
    // negative field.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) lengthField);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The terminator is not counted in the length field; the writer's own blob has a length of its
    // size minus 9.
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String xmlTextOf (const juce::MemoryBlock& blob)
{
    // Skips the 8 header bytes and drops the final zero byte, so a 100-byte blob yields 91 bytes
    // of XML text.
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

/** Every value of a processor that the state carries, as text, for whole-state comparisons. */
juce::String snapshot (AKPluginProcessorBase& p)
{
    juce::String s;
    for (auto* id : { "PluginState", "Volume", "InternalState" })
        s << id << "=" << realValue (p.publicTreeState, id) << ";";
    for (auto* id : { "SelectedView", "SafeHeadroom", "AutoBypassRender" })
        s << id << "=" << realValue (p.hiddenProcessor.privateTreeState, id) << ";";
    // Indices 0 to 10 are the registered keys; index 11 reads as void.
    for (unsigned int i = 0; i < 11; ++i)
        s << (int) i << "=" << p.getNonParameterValue (i).toString() << ";";
    return s;
}

/** Sets every value the state carries away from its default. */
void setNonDefaultValues (AKPluginProcessorBase& p)
{
    // Every parameter below moves off its default in defaultStateText, so a restore that drops one
    // of them changes the snapshot.
    setRealValue (p.publicTreeState, "PluginState", 0.0f);
    // SafeHeadroom (below) holds Volume at -12 dB in a processor with the coupling.
    setRealValue (p.publicTreeState, "Volume", -12.0f);
    setRealValue (p.publicTreeState, "InternalState", 1.0f);
    setRealValue (p.hiddenProcessor.privateTreeState, "SelectedView", 2.0f);
    setRealValue (p.hiddenProcessor.privateTreeState, "SafeHeadroom", 1.0f);
    setRealValue (p.hiddenProcessor.privateTreeState, "AutoBypassRender", 0.0f);
    p.setNonParameterValue (0, (juce::int64) 9007199254740993); // beyond a double's exact range
    p.setNonParameterValue (1, (juce::int64) -42);
    p.setNonParameterValue (2, (juce::int64) 123456789012);
    // A restore replaces a binaural profile the library does not hold by its default one; the
    // tests' library holds none, so only the default (0) comes back as stored.
    p.setNonParameterValue (3, (juce::int64) 0);
    p.setNonParameterValue (4, true);
    p.setNonParameterValue (5, 3);
    p.setNonParameterValue (6, 2);
    p.setNonParameterValue (7, true);
    p.setNonParameterValue (8, 4);
    p.setNonParameterValue (9, 3);
    p.setNonParameterValue (10, true);
}

/**
        A processor with the Volume / SafeHeadroom coupling: while SafeHeadroom is on, Volume is
        held at -12 dB; switching it off brings back the volume the user had. It uses the base's
        restore span and hook the way the product's processor must.
    */
struct CoupledProcessor final : AKPluginProcessorBase
{
    // Builds the store and then the state writer; the bare processor, which has neither, writes no
    // state at all.
    CoupledProcessor()
    {
        createNonParameterDataManager();
        createPluginStateXML();
    }

    void createNonParameterDataManager() override
    {
        auto store = std::make_shared<NonParameterDataManager>();
        store->registerKeys();
        nonParameterDataManager = std::move (store);
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Counts only the calls made after a restore, so a test can tell whether a restore applied the
    // non-parameter values.
    void applyNonParameterData (bool afterStateRestore) override
    {
        if (afterStateRestore)
            ++nonParameterApplications;
    }

    // Private index 1 is SafeHeadroom; its normalised value is 0 or 1, so 0.5 separates off from
    // on.
    bool safeHeadroomOn() { return getPrivateParameterValue (1) > 0.5f; }

    // setValueNotifyingHost re-enters parameterChanged with id Volume, so every call here passes
    // through the coupling below.
    void setVolume (float decibels)
    {
        auto* volume = publicTreeState.getParameter ("Volume");
        volume->setValueNotifyingHost (volume->convertTo0to1 (decibels));
    }

    void parameterChanged (const juce::String& id, float value) override
    {
        // The base call comes first, so change flags are raised even while restoring. The early
        // return keeps the coupling off half-restored trees, where SafeHeadroom arriving off
        // before Volume would push the stale userVolumeDecibels into Volume.
        AKPluginProcessorBase::parameterChanged (id, value);
        if (isRestoringParameters())
            return;

        if (id == "Volume")
        {
            if (safeHeadroomOn())
            {
                // The approximate comparison stops the re-entrant call made by setVolume (-12)
                // here instead of setting Volume again.
                if (! isApproximatelyEqual (value, -12.0f))
                    setVolume (-12.0f);
            }
            else
            {
                // Only with SafeHeadroom off does a Volume change count as the user's, so the
                // pinned -12 never overwrites userVolumeDecibels.
                gainDecibels = value;
                userVolumeDecibels = value;
            }
        }
        else if (id == "SafeHeadroom")
        {
            if (value > 0.5f)
            {
                // userVolumeDecibels is not touched here, so switching SafeHeadroom off can bring
                // the user's level back.
                setVolume (-12.0f);
                gainDecibels = -12.0f;
            }
            else
            {
                // The re-entrant Volume call runs with SafeHeadroom off and copies the
                // brought-back level into gainDecibels.
                setVolume (userVolumeDecibels);
            }
        }
    }

    // Runs after the trees are restored and applies the coupling once to the final values,
    // whatever order the parameters arrived in.
    void parametersRestored() override
    {
        ++restoreHooks;
        const auto volume = realValue (publicTreeState, "Volume");
        if (safeHeadroomOn())
        {
            if (! isApproximatelyEqual (volume, -12.0f))
                setVolume (-12.0f);
            gainDecibels = -12.0f;
        }
        else
        {
            gainDecibels = volume;
            userVolumeDecibels = volume;
        }
    }

    float gainDecibels = 0.0f;
    float userVolumeDecibels = 0.0f;
    int nonParameterApplications = 0;
    int restoreHooks = 0;
};

// Exactly the single-line text written for a fresh processor. Attributes and PARAM entries are in
// alphabetical order, parameters are stored as real values (Volume 0.0 is the 0.5 normalised
// default, 0 dB), and LastPresetInfo is empty.
const char* const defaultStateText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " // the framework's single-line writer puts a blank here
    "<PlugInState ProductName=\"Aurelith\" ProductVersion=\"65537\">"
    "<LastPresetInfo Name=\"\" Edited=\"0\"/>"
    "<parameters>"
    "<PARAM id=\"InternalState\" value=\"0.0\"/>"
    "<PARAM id=\"PluginState\" value=\"1.0\"/>"
    "<PARAM id=\"Volume\" value=\"0.0\"/>"
    "</parameters>"
    "<privateParameters>"
    "<PARAM id=\"AutoBypassRender\" value=\"1.0\"/>"
    "<PARAM id=\"SafeHeadroom\" value=\"0.0\"/>"
    "<PARAM id=\"SelectedView\" value=\"0.0\"/>"
    "</privateParameters>"
    "<NonParData kHeadphoneCompensation=\"0\" kHeadtrackerOnOff=\"0\" kSelectedBinauralprofile=\"0\""
    " kSelectedEnvironment=\"0\" kSelectedHeadphonesFilter=\"1\" kSelectedHeadphonesOrder=\"1\""
    " kSelectedHeadphonesOrderDirection=\"0\" kSelectedSpacePlaybackSystem=\"0\" kSelectedSpacesFilter=\"1\""
    " kSelectedSpacesOrder=\"1\" kSelectedSpacesOrderDirection=\"0\"/>"
    "</PlugInState>";
}

TEST (AKPluginStateXML, DefaultStateBlobHasTheHostLayoutAndTheGoldenText)
{
    VeldhallAudioProcessor p;
    const auto blob = stateOf (p);
    // Header, terminator and at least one text byte, so the reads below stay inside the blob.
    ASSERT_GT (blob.getSize(), 9u);

    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length field counts only the XML text: the total size less the 8 header bytes and the
    // zero byte.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    EXPECT_EQ (xmlTextOf (blob), juce::String (defaultStateText));

    // Writing again replaces the destination instead of appending to it.
    auto again = blob;
    // again starts as a full copy, so a writer that appended would double it and fail the
    // comparison.
    p.getStateInformation (again);
    EXPECT_EQ (again, blob);
}

TEST (AKPluginStateXML, BlobRestoresBothTreesAndEveryNonParameterValueIntoAFreshProcessor)
{
    VeldhallAudioProcessor saved;
    setNonDefaultValues (saved);
    const auto blob = stateOf (saved);

    VeldhallAudioProcessor fresh;
    // The fresh processor must differ before the restore, or the comparison below would prove
    // nothing.
    ASSERT_NE (snapshot (fresh), snapshot (saved));
    restore (fresh, blob);
    EXPECT_EQ (snapshot (fresh), snapshot (saved));

    // The values come back with their key's type, not as the texts they were saved as.
    EXPECT_TRUE (fresh.getNonParameterValue (0).isInt64());
    EXPECT_EQ ((juce::int64) fresh.getNonParameterValue (0), 9007199254740993);
    EXPECT_TRUE (fresh.getNonParameterValue (5).isInt());
    EXPECT_TRUE (fresh.getNonParameterValue (7).isBool());
    EXPECT_TRUE ((bool) fresh.getNonParameterValue (7));
    EXPECT_FLOAT_EQ (realValue (fresh.publicTreeState, "Volume"), -12.0f);
    // Saving the restored processor reproduces the original blob byte for byte.
    EXPECT_EQ (stateOf (fresh), blob);

    // A Volume away from -12 dB (SafeHeadroom off) comes back as it was saved.
    VeldhallAudioProcessor unpinned;
    setRealValue (unpinned.publicTreeState, "Volume", -6.5f);
    VeldhallAudioProcessor again;
    restore (again, stateOf (unpinned));
    EXPECT_FLOAT_EQ (realValue (again.publicTreeState, "Volume"), -6.5f);
}

TEST (AKPluginStateXML, MalformedBlobsChangeNothingAndNeverCrash)
{
    VeldhallAudioProcessor other;
    setNonDefaultValues (other);
    const auto good = stateOf (other);
    const auto text = xmlTextOf (good);
    // The byte count of the XML text, which is the good blob's length field; each damaged blob's
    // field is set relative to it.
    const auto length = (juce::int64) text.getNumBytesAsUTF8();

    // Balanced markup 200,000 levels deep, under a root whose name passes the root check.
    const auto nestedState = "<PlugInState>" + juce::String::repeatedString ("<a>", 200000) + juce::String::repeatedString ("</a>", 200000) + "</PlugInState>";

    // Copies the good blob and overwrites one byte, so only that byte differs from a state that
    // restores.
    auto withByte = [&] (size_t index, uint8_t value) {
        auto b = good;
        static_cast<uint8_t*> (b.getData())[index] = value;
        return b;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    const std::vector<Case> cases {
        { "empty", {} },
        { "header only (8 bytes)", juce::MemoryBlock (good.getData(), 8) },
        { "fourth magic byte differs", withByte (3, '?') },
        { "length 0", blobAround (text, 0) },
        { "negative length", blobAround (text, -5) },
        { "length 0x80000000", blobAround (text, (juce::int64) 0x80000000) },
        { "not XML", blobAround ("this is not XML at all", 22) },
        { "XML cut off by the length field", blobAround (text, length / 2) },
        { "XML cut off by the data", juce::MemoryBlock (good.getData(), 8 + (size_t) length / 2) },
        { "another root", blobAround (text.replace ("PlugInState", "PluginSettings"), length) },
        { "root differing only in letter case", blobAround (text.replace ("PlugInState", "PLUGINSTATE"), length) },
        // The framework's parser never returned from the first and overflowed its stack on the
        // second; the rest of the first is a complete state of other values.
        { "an instruction in the state element", blobAround (text.replace ("<parameters>", "<?x?>a<parameters>"), length + 6) },
        { "200,000 nested elements", blobAround (nestedState, (juce::int64) nestedState.getNumBytesAsUTF8()) },
    };

    for (const auto& c : cases)
    {
        // Each case starts from a fresh processor and compares the whole saved state before and
        // after, so a partial restore shows.
        VeldhallAudioProcessor p;
        const auto before = stateOf (p);
        p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_EQ (stateOf (p), before) << c.name;
    }

    VeldhallAudioProcessor p;
    const auto before = stateOf (p);
    // A null pointer with a positive size, and real data with a negative size, must both be
    // refused.
    p.setStateInformation (nullptr, 100);
    p.setStateInformation (good.getData(), -1);
    EXPECT_EQ (stateOf (p), before);
}

TEST (AKPluginStateXML, AStateAtTheElementBoundIsRestoredAndOneMoreChangesNothing)
{
    VeldhallAudioProcessor saved;
    setNonDefaultValues (saved);
    const auto text = xmlTextOf (stateOf (saved));
    // The element and attribute bounds that the reader enforces on a plugin state.
    const auto& limits = GuardedXMLReader::pluginState;

    // Below "parameters" (level 2) a chain of 14 reaches the deepest level a state may have.
    juce::XmlElement chain ("g");
    auto* link = &chain;
    for (int level = 1; level < 14; ++level)
        link = link->createNewChildElement ("g");
    // One element and no attributes, so each copy raises only the element count.
    const juce::XmlElement empty ("e");
    // One element with 200 attributes, so each copy raises the attribute count by 200.
    juce::XmlElement attributes ("e");
    for (int i = 0; i < 200; ++i)
        attributes.setAttribute ("a" + juce::String (i), "");

    struct Case
    {
        const char* what;
        const char* child; ///< of the state, which gets the copies
        const juce::XmlElement& copied;
        bool countsAttributes;
    };
    const Case cases[] = {
        { "empty elements in the non-parameter values", "NonParData", empty, false },
        { "chains as deep as allowed in the public tree", "parameters", chain, false },
        { "attributes in the private tree", "privateParameters", attributes, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case works against one bound: attributes for the private-tree case, elements for
        // the others.
        const auto bound = c.countsAttributes ? limits.maximumAttributes : limits.maximumElements;
        const auto counted = [&c] (const testsupport::XmlTreeSize& size) { return c.countsAttributes ? size.attributes : size.elements; };
        auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        auto* parent = xml->getChildByName (c.child);
        const auto each = counted (testsupport::sizeOf (c.copied));
        // Integer division adds as many whole copies as fit. For example, with a bound of 1000, a
        // state of 60 and copies of 14, 67 copies bring the count to 998 and leave 2 for the loop
        // below.
        for (auto copies = (bound - counted (testsupport::sizeOf (*xml))) / each; copies > 0; --copies)
            parent->prependChildElement (new juce::XmlElement (c.copied));
        // The rest one by one in the non-parameter values, which keep only their attributes.
        auto* values = xml->getChildByName ("NonParData");
        for (auto rest = bound - counted (testsupport::sizeOf (*xml)); rest > 0; --rest)
            if (c.countsAttributes)
                values->createNewChildElement ("f")->setAttribute ("b", "");
            else
                values->createNewChildElement ("f");
        ASSERT_EQ (counted (testsupport::sizeOf (*xml)), bound);
        const auto atBound = xml->toString (juce::XmlElement::TextFormat().singleLine());
        // One more child with an attribute adds one element and one attribute, so the bound this
        // case tracks is exceeded by exactly one.
        values->createNewChildElement ("f")->setAttribute ("b", "");
        const auto overBound = xml->toString (juce::XmlElement::TextFormat().singleLine());

        VeldhallAudioProcessor restored;
        restore (restored, blobAround (atBound, atBound.getNumBytesAsUTF8()));
        // The added elements carry no values, so a state at the bound restores exactly what was
        // saved.
        EXPECT_EQ (snapshot (restored), snapshot (saved));

        VeldhallAudioProcessor refusing;
        const auto before = stateOf (refusing);
        restore (refusing, blobAround (overBound, overBound.getNumBytesAsUTF8()));
        // One past the bound, the whole state is refused.
        EXPECT_EQ (stateOf (refusing), before);
    }
}

TEST (AKPluginStateXML, LengthFieldLargerThanTheDataParsesTheBytesPresent)
{
    VeldhallAudioProcessor saved;
    setNonDefaultValues (saved);
    const auto text = xmlTextOf (stateOf (saved));

    VeldhallAudioProcessor p;
    // The data still holds the complete text and its terminator, so every value comes back.
    const auto blob = blobAround (text, text.getNumBytesAsUTF8() + 1000);
    restore (p, blob);
    EXPECT_EQ (snapshot (p), snapshot (saved));
}

TEST (AKPluginStateXML, ValuesThatAreNoFiniteNumbersRestoreTheParametersDefault)
{
    // A damaged project must not leave a parameter at NaN (the host would see it, the Volume
    // gain would mute the plug-in for good and every later save would keep the damage) or at
    // a range end it never chose.
    struct Case
    {
        const char* id;
        const char* text;
        bool isPrivate;
        float expected;
    };
    // The expected results are the defaults in real units: Volume 0 dB and SelectedView choice 0.
    for (auto c : { Case { "Volume", "nan", false, 0.0f }, Case { "Volume", "inf", false, 0.0f },
                    Case { "Volume", "-inf", false, 0.0f }, Case { "SelectedView", "nan", true, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.id << "=" << c.text);
        VeldhallAudioProcessor p;
        // Both values start away from their defaults, so a restore that skipped the damaged entry
        // would leave -6 dB or choice 2.
        setRealValue (p.publicTreeState, "Volume", -6.0f);
        setRealValue (p.hiddenProcessor.privateTreeState, "SelectedView", 2.0f);

        const auto original = juce::String ("<PARAM id=\"") + c.id + "\" value=\"0.0\"/>";
        // Only the chosen PARAM entry of the default text changes; every other value restores to
        // its default.
        const auto text = juce::String (defaultStateText).replace (original, juce::String ("<PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/>");
        // Fails if the entry was not found, since the case would then test nothing.
        ASSERT_NE (text, juce::String (defaultStateText));
        restore (p, blobAround (text, text.getNumBytesAsUTF8()));

        auto& tree = c.isPrivate ? p.hiddenProcessor.privateTreeState : p.publicTreeState;
        EXPECT_EQ (realValue (tree, c.id), c.expected);
        // Saving afterwards gives the default text exactly, so no non-finite value reaches the
        // next save.
        EXPECT_EQ (xmlTextOf (stateOf (p)), juce::String (defaultStateText));
    }
}

TEST (AKPluginStateXML, ChildrenAreFoundInAnyLetterCaseAndSavedUnderTheirOwnNames)
{
    VeldhallAudioProcessor saved;
    setNonDefaultValues (saved);
    // Only the letter case of the child names changes, so a reader that matched names exactly
    // would drop these children.
    auto text = xmlTextOf (stateOf (saved))
                    .replace ("<parameters>", "<PARAMETERS>")
                    .replace ("</parameters>", "</PARAMETERS>")
                    .replace ("privateParameters>", "PrivateParameters>")
                    .replace ("<NonParData ", "<nonpardata ");

    VeldhallAudioProcessor p;
    restore (p, blobAround (text, text.getNumBytesAsUTF8()));
    EXPECT_EQ (snapshot (p), snapshot (saved));

    // The resaved text uses the writer's own names, not the ones read.
    const auto resaved = xmlTextOf (stateOf (p));
    EXPECT_TRUE (resaved.contains ("<parameters>")) << resaved;
    EXPECT_TRUE (resaved.contains ("<privateParameters>")) << resaved;
}

TEST (AKPluginStateXML, MissingChildrenAndUnknownKeysAreSkippedOneByOne)
{
    VeldhallAudioProcessor saved;
    setNonDefaultValues (saved);
    auto xml = juce::parseXML (xmlTextOf (stateOf (saved)));
    ASSERT_NE (xml, nullptr);

    // No private tree; NonParData with one unknown key and without kSelectedSpacesOrder.
    xml->removeChildElement (xml->getChildByName ("privateParameters"), true);
    auto* nonPar = xml->getChildByName ("NonParData");
    nonPar->setAttribute ("kSomethingElse", "99");
    nonPar->removeAttribute ("kSelectedSpacesOrder");

    VeldhallAudioProcessor p;
    // Set before restoring so the missing key's effect is visible: index 6 must keep 3, not take
    // the saved 2.
    p.setNonParameterValue (6, 3);
    // Hands the element straight to the writer, without the blob header.
    p.getPluginStateXML()->restoreStateFromXml (*xml);

    // The public tree is still restored, though the private one is absent.
    EXPECT_FLOAT_EQ (realValue (p.publicTreeState, "Volume"), -12.0f);
    EXPECT_FLOAT_EQ (realValue (p.hiddenProcessor.privateTreeState, "SelectedView"), 0.0f); // untouched
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (2), 123456789012);
    EXPECT_EQ ((int) p.getNonParameterValue (6), 3); // kept its value
    // The unknown key adds no index past the registered ones.
    EXPECT_TRUE (p.getNonParameterValue (11).isVoid());
    EXPECT_FALSE (xmlTextOf (stateOf (p)).contains ("kSomethingElse"));
}

TEST (AKPluginStateXML, NonParameterValuesAreAppliedOnlyWhenTheStateCarriesThem)
{
    CoupledProcessor saved;
    auto xml = saved.getPluginStateXML()->createStateXml();
    ASSERT_NE (xml, nullptr);

    CoupledProcessor p;
    p.getPluginStateXML()->restoreStateFromXml (*xml);
    // A state with NonParData applies the non-parameter values once and runs the restore hook
    // once.
    EXPECT_EQ (p.nonParameterApplications, 1);
    EXPECT_EQ (p.restoreHooks, 1);

    xml->removeChildElement (xml->getChildByName ("NonParData"), true);
    // Without NonParData the values are not applied again, but the hook still runs for the trees.
    p.getPluginStateXML()->restoreStateFromXml (*xml);
    EXPECT_EQ (p.nonParameterApplications, 1);
    EXPECT_EQ (p.restoreHooks, 2);
}

TEST (AKPluginStateXML, ValidityCheckWantsThisProductAndBothTrees)
{
    VeldhallAudioProcessor p;
    auto writer = p.getPluginStateXML();
    const auto text = juce::String (defaultStateText);

    struct Case
    {
        const char* name;
        juce::String xml;
        bool valid;
    };
    const std::vector<Case> cases {
        { "default state", text, true },
        { "namespaced root", text.replace ("<PlugInState ", "<ak:PlugInState xmlns:ak=\"urn:x\" ").replace ("</PlugInState>", "</ak:PlugInState>"), true },
        { "without NonParData", text.fromFirstOccurrenceOf ("?>", false, false).replace (text.fromFirstOccurrenceOf ("<NonParData", true, false).upToFirstOccurrenceOf ("/>", true, false), ""), true },
        { "tree names in other letter case", text.replace ("<parameters>", "<Parameters>").replace ("</parameters>", "</Parameters>"), true },
        { "another product", text.replace ("ProductName=\"Aurelith\"", "ProductName=\"Other\""), false },
        { "no product name", text.replace ("ProductName=\"Aurelith\" ", ""), false },
        { "root in other letter case", text.replace ("PlugInState", "pluginstate"), false },
        { "root name after the colon is another", text.replace ("PlugInState", "PlugInState:Other"), false },
        { "no private tree", text.replace (text.fromFirstOccurrenceOf ("<privateParameters>", true, false).upToFirstOccurrenceOf ("</privateParameters>", true, false), ""), false },
        { "no public tree", text.replace (text.fromFirstOccurrenceOf ("<parameters>", true, false).upToFirstOccurrenceOf ("</parameters>", true, false), ""), false },
    };
    for (const auto& c : cases)
    {
        auto xml = juce::parseXML (c.xml);
        ASSERT_NE (xml, nullptr) << c.name;
        EXPECT_EQ (writer->isValidStateXml (*xml), c.valid) << c.name;
    }

    // A writer without an owner produces no XML and accepts none.
    AKPluginStateXML ownerless (nullptr);
    EXPECT_EQ (ownerless.createStateXml(), nullptr);
    EXPECT_FALSE (ownerless.isValidStateXml (*juce::parseXML (text)));
}

TEST (AKPluginStateXML, AnotherProductsStateIsStillRestoredByTheHostCall)
{
    VeldhallAudioProcessor saved;
    setNonDefaultValues (saved);
    const auto text = xmlTextOf (stateOf (saved)).replace ("ProductName=\"Aurelith\"", "ProductName=\"Other\"").replace ("ProductVersion=\"65537\"", "ProductVersion=\"1\"");
    VeldhallAudioProcessor p;
    // The host restore does not require isValidStateXml to pass; that check still rejects this
    // text below.
    restore (p, blobAround (text, text.getNumBytesAsUTF8()));
    EXPECT_EQ (snapshot (p), snapshot (saved));
    EXPECT_FALSE (p.getPluginStateXML()->isValidStateXml (*juce::parseXML (text)));
}

TEST (AKPluginStateXML, RestoreGivesBackTheSavedVolumeWhateverSafeHeadroomWasBefore)
{
    // (a) saved with -6 dB and SafeHeadroom off, restored into an instance whose SafeHeadroom is on.
    {
        CoupledProcessor saved;
        saved.setVolume (-6.0f);
        ASSERT_FLOAT_EQ (saved.gainDecibels, -6.0f);

        CoupledProcessor p;
        p.setVolume (3.0f);
        setRealValue (p.hiddenProcessor.privateTreeState, "SafeHeadroom", 1.0f);
        // p's Volume is pinned at -12 by SafeHeadroom, with 3 dB remembered as the user's level.
        ASSERT_FLOAT_EQ (realValue (p.publicTreeState, "Volume"), -12.0f);

        // Outside a restore, SafeHeadroom arriving off would push the remembered 3 dB into Volume;
        // deferring to parametersRestored keeps the saved -6 dB.
        restore (p, stateOf (saved));
        EXPECT_NEAR (realValue (p.publicTreeState, "Volume"), -6.0f, 1e-5f);
        EXPECT_FALSE (p.safeHeadroomOn());
        EXPECT_NEAR (p.gainDecibels, -6.0f, 1e-5f);
        EXPECT_NEAR (p.userVolumeDecibels, -6.0f, 1e-5f);
    }

    // (b) saved with SafeHeadroom on, restored into an instance where it is off.
    {
        CoupledProcessor saved;
        saved.setVolume (-3.0f);
        // Turning SafeHeadroom on after -3 dB pins Volume at -12, so the saved state carries -12.
        setRealValue (saved.hiddenProcessor.privateTreeState, "SafeHeadroom", 1.0f);

        CoupledProcessor p;
        p.setVolume (5.0f);
        restore (p, stateOf (saved));
        // p's own 5 dB is replaced, and parametersRestored sees SafeHeadroom on and keeps -12.
        EXPECT_NEAR (realValue (p.publicTreeState, "Volume"), -12.0f, 1e-5f);
        EXPECT_TRUE (p.safeHeadroomOn());
        EXPECT_NEAR (p.gainDecibels, -12.0f, 1e-5f);
    }
}
