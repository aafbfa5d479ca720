/*
 * Implements the processor base. The constructor builds the public parameter tree from its spec
 * list and listens to each public parameter. It also makes one change flag per spec index, which
 * parameterChanged raises along with the preset edited mark and anyParameterChanged. Host state
 * goes out and comes back through the state writer; setStateInformation first checks the
 * framework's blob header and bounds the text it hands on. The state writer, presets manager and
 * non-parameter store sit in shared pointers that are set and read with atomic operations, so each
 * use holds its own reference.
 */
#include "processor/AKPluginProcessorBase.h"

#include "processor/AKPluginStateXML.h"
#include "processor/AKPresetsManager.h"
#include "processor/NonParameterDataManagerBase.h"
#include "processor/ParameterLayouts.h"
#include "processor/foundation/GuardedXMLReader.h"
#include "processor/foundation/ProcessorStateKeys.h"

#include <cstring>

namespace
{
/** "VC2!" read as a little-endian number: the framework's mark of an XML state blob. */
constexpr juce::uint32 stateBlobMagic = 0x21324356;
}

AKPluginProcessorBase::AKPluginProcessorBase()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      publicParameterSpecs (kPublicParameterIDs),
      publicTreeState (*this, nullptr, "parameters", ParameterLayouts::createPublicParameterLayout (publicParameterSpecs)),
      hiddenProcessor (*this, kPrivateParameterIDs),
      privateParameterSpecs (hiddenProcessor.parameterSpecs)
{
    for (int i = 0; i < publicParameterSpecs.size(); ++i)
    {
        const auto id = publicParameterSpecs.idAt (i);
        // Only IDs the tree really holds get this object as a listener, but a flag is still made
        // for every spec index, so parameterChanged can reach the flag with at() for any ID it
        // finds in the specs.
        if (publicTreeState.getParameter (id) != nullptr)
            publicTreeState.addParameterListener (id, this);
        parameterChangedFlags.try_emplace ((int64_t) i, false);
    }
}

AKPluginProcessorBase::~AKPluginProcessorBase()
{
    // The timer is stopped before the listeners are removed, so no further tick reaches onTimer
    // during teardown.
    stopTimer();
    for (int i = 0; i < publicParameterSpecs.size(); ++i)
        publicTreeState.removeParameterListener (publicParameterSpecs.idAt (i), this);
}

const juce::String AKPluginProcessorBase::getName() const { return "Aurelith"; }
double AKPluginProcessorBase::getTailLengthSeconds() const { return 0.0; }
bool AKPluginProcessorBase::acceptsMidi() const { return false; }
bool AKPluginProcessorBase::producesMidi() const { return false; }
bool AKPluginProcessorBase::isMidiEffect() const { return false; }
bool AKPluginProcessorBase::hasEditor() const { return true; }
int AKPluginProcessorBase::getNumPrograms() { return 1; }
int AKPluginProcessorBase::getCurrentProgram() { return 0; }
void AKPluginProcessorBase::setCurrentProgram (int) {}
void AKPluginProcessorBase::changeProgramName (int, const juce::String&) {}

const juce::String AKPluginProcessorBase::getProgramName (int)
{
    return getNumPrograms() == 1 ? juce::String ("Default") : juce::String();
}

void AKPluginProcessorBase::getStateInformation (juce::MemoryBlock& destData)
{
    // The atomic load keeps this writer alive for the whole save even if createPluginStateXML
    // replaces it meanwhile; with no writer, destData is left untouched.
    auto writer = getPluginStateXML();
    if (writer == nullptr)
        return;

    if (auto xml = writer->createStateXml())
        copyXmlToBinary (*xml, destData);
}

void AKPluginProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    auto writer = getPluginStateXML();
    if (writer == nullptr || data == nullptr)
        return;

    // The blob layout of the framework's copyXmlToBinary: at least the header and one byte, the
    // magic, a positive length, and no more text than the bytes present. The text comes from a
    // project file, so it goes through the guarded reader rather than the framework's.
    if (sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != stateBlobMagic)
        return;
    // The second four bytes hold the text length; a length of zero is rejected here.
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return;

    // The framework's writer ends the text with a zero byte, which the length leaves out; a
    // length beyond the bytes present takes it in, and the text ends there.
    const auto* text = static_cast<const char*> (data) + 8;
    // Example: for the text "<a/>" the framework writes a 13-byte blob with length 4, so available
    // is min(13 - 8, 4) = 4 and no zero is found, giving size 4. A claimed length of 100 in the
    // same blob gives min(5, 100) = 5, and the zero at offset 4 again gives size 4.
    const auto available = (size_t) juce::jmin (sizeInBytes - 8, length);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    const auto size = zero != nullptr ? (size_t) (zero - text) : available;

    // The root tag is checked inside restoreStateFromXml, so a parsed element of another kind
    // changes nothing.
    if (auto xml = GuardedXMLReader::parse (text, size, GuardedXMLReader::pluginState))
        writer->restoreStateFromXml (*xml);
}

void AKPluginProcessorBase::applyNonParameterData (bool) {}

void AKPluginProcessorBase::createPluginStateXML()
{
    // Readers in getPluginStateXML see either the old writer or the new one; the old writer stays
    // alive as long as any reader still holds a copy.
    std::atomic_store (&pluginStateXML, std::make_shared<AKPluginStateXML> (this));
}

std::shared_ptr<AKPluginStateXML> AKPluginProcessorBase::getPluginStateXML()
{
    return std::atomic_load (&pluginStateXML);
}

void AKPluginProcessorBase::createPresetsManager()
{
    // The manager's constructor resets presetEditedMark and may create the user presets folder and
    // copy shared presets into it, so this call can touch the disk.
    std::atomic_store (&presetsManager, std::make_shared<AKPresetsManager> (*this, publicTreeState));
}

juce::File AKPluginProcessorBase::getSharedDataFolder()
{
    using OS = juce::SystemStats;
    // The operating-system type is a bit set, hence the masks. Windows takes the 32-bit
    // program-files location, macOS takes the common application-data folder, and any other system
    // gets an empty file, which the presets manager treats as having no shared presets.
    const auto os = OS::getOperatingSystemType();

    juce::File base;
    if ((os & OS::Windows) != 0)
    {
#if JUCE_WINDOWS
        base = juce::File::getSpecialLocation (juce::File::globalApplicationsDirectoryX86);
#endif
    }
    else if ((os & OS::MacOSX) != 0)
        base = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
    else
        return {};

    return base.getChildFile ("ARNVEK").getChildFile ("Aurelith");
}

void AKPluginProcessorBase::onTimer() {}

void AKPluginProcessorBase::parametersRestored() {}

void AKPluginProcessorBase::timerCallback()
{
    // Each tick goes to onTimer, which derived processors override.
    onTimer();
}

juce::var AKPluginProcessorBase::getNonParameterValue (unsigned int index)
{
    // Without a store, reads give a void var and writes are dropped.
    if (auto store = getNonParameterDataManager())
        return store->getValue (index);
    return {};
}

void AKPluginProcessorBase::setNonParameterValue (unsigned int index, const juce::var& value)
{
    if (auto store = getNonParameterDataManager())
        store->setValue (index, value);
}

float AKPluginProcessorBase::getPrivateParameterValue (int index)
{
    // A parameter that the private tree does not hold reads as 0, the bottom of the normalised
    // range.
    if (auto* parameter = hiddenProcessor.privateTreeState.getParameter (privateParameterSpecs.idAt (index)))
        return parameter->getValue();
    return 0.0f;
}

void AKPluginProcessorBase::parameterChanged (const juce::String& parameterID, float)
{
    // The per-index flag is stored before anyParameterChanged, so a poller that sees
    // anyParameterChanged true and then scans the flags finds this change.
    presetEditedMark.store (true);

    // An ID that is not in the public specs (index -1) still marks the preset as edited and raises
    // anyParameterChanged.
    if (const auto index = publicParameterSpecs.indexOf (parameterID); index != -1)
        parameterChangedFlags.at ((int64_t) index).store (true);

    anyParameterChanged.store (true);
}
