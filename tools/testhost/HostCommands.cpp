#include "testhost/HostCommands.h"

#include "testhost/EditorInspector.h"
#include "testhost/EditorPngEnvironment.h"
#include "testhost/EditorWindowSession.h"
#include "testhost/HostedPlugin.h"
#include "testhost/InstanceLifecycle.h"
#include "testhost/SignalFiles.h"

#include "content/VeldhallDCLoader.h"
#include "processor/VeldhallAudioProcessor.h"
#include "service/ContentStatusHandler.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <string>

namespace
{
void out (const juce::String& line) { std::cout << line << std::endl; }
void err (const juce::String& line) { std::cerr << line << std::endl; }

/** Options given as "--name value"; flags given as "--name" without a value are "1". */
struct Options
{
    juce::StringArray positional;
    juce::StringPairArray named;
    juce::StringArray settings; // every "--set Name=value"
    juce::StringArray storedSettings; // every "--stored ID=value"
    juce::StringArray userSettings; // every "--settings key=value"
    juce::StringArray selections; // every "--select kind=ID", in the order given
    juce::StringArray stateChanges; // every "--state-at SECONDS:FILE", in the order given

    juce::String get (const juce::String& name, const juce::String& fallback = {}) const
    {
        return named.containsKey (name) ? named[name] : fallback;
    }

    static Options parse (const juce::StringArray& args, int first)
    {
        Options o;
        for (int i = first; i < args.size(); ++i)
        {
            if (args[i].startsWith ("--"))
            {
                const auto name = args[i].substring (2);
                const bool hasValue = i + 1 < args.size() && ! args[i + 1].startsWith ("--");
                const auto value = hasValue ? args[++i] : juce::String ("1");
                if (name == "set")
                    o.settings.add (value);
                else if (name == "stored")
                    o.storedSettings.add (value);
                else if (name == "settings")
                    o.userSettings.add (value);
                else if (name == "select")
                    o.selections.add (value);
                else if (name == "state-at")
                    o.stateChanges.add (value);
                else
                    o.named.set (name, value);
            }
            else
            {
                o.positional.add (args[i]);
            }
        }
        return o;
    }
};

/** Lets the plug-in's change notices (such as a new latency) reach us, as a DAW's message
        loop would between preparing a plug-in and starting playback. */
void settleMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
}

juce::File fileArg (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

std::unique_ptr<HostedPlugin> loadOrReport (const juce::String& bundlePath, double rate, int block)
{
    juce::String error;
    auto plugin = HostedPlugin::load (fileArg (bundlePath), rate, block, error);
    if (plugin == nullptr)
        err ("error: " + error);
    return plugin;
}

juce::AudioProcessor::BusesLayout makeLayout (int inputs, int outputs)
{
    auto setFor = [] (int channels) { return juce::AudioChannelSet::canonicalChannelSet (channels); };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setFor (inputs));
    layout.outputBuses.add (setFor (outputs));
    return layout;
}

int info (const Options& o)
{
    // Scanning the bundle, loading the module and making the processor: what a host waits for
    // when a project opens.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto plugin = loadOrReport (o.positional[0], 48000.0, 512);
    if (plugin == nullptr)
        return 1;
    const auto loadMilliseconds = juce::Time::getMillisecondCounterHiRes() - started;

    auto& d = plugin->getDescription();
    auto& p = plugin->getInstance();
    out ("name=" + d.name);
    out ("vendor=" + d.manufacturerName);
    out ("version=" + d.version);
    out ("category=" + d.category);
    out ("format=" + d.pluginFormatName);
    out ("uid=" + juce::String::toHexString (d.uniqueId));
    out ("inputs=" + juce::String (p.getTotalNumInputChannels()));
    out ("outputs=" + juce::String (p.getTotalNumOutputChannels()));
    out ("latency=" + juce::String (p.getLatencySamples()));
    out ("tail=" + juce::String (p.getTailLengthSeconds()));
    out ("programs=" + juce::String (p.getNumPrograms()));
    out ("program0=" + p.getProgramName (0));
    out ("has_editor=" + juce::String (p.hasEditor() ? 1 : 0));
    out ("load_ms=" + juce::String (juce::roundToInt (loadMilliseconds)));
    return 0;
}

int params (const Options& o)
{
    auto plugin = loadOrReport (o.positional[0], 48000.0, 512);
    if (plugin == nullptr)
        return 1;

    out ("id\tname\tmin\tmax\tdefault\tsteps\tautomatable\tlabel");
    for (auto* p : plugin->getInstance().getParameters())
    {
        const auto id = [p] {
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                return hosted->getParameterID();
            return juce::String (p->getParameterIndex());
        }();
        out (id + "\t" + p->getName (1024) + "\t" + p->getText (0.0f, 64) + "\t" + p->getText (1.0f, 64) + "\t"
             + p->getText (p->getDefaultValue(), 64) + "\t" + juce::String (p->getNumSteps()) + "\t"
             + juce::String (p->isAutomatable() ? 1 : 0) + "\t" + p->getLabel());
    }
    return 0;
}

int layouts (const Options& o)
{
    auto plugin = loadOrReport (o.positional[0], 48000.0, 512);
    if (plugin == nullptr)
        return 1;

    auto& p = plugin->getInstance();
    const std::pair<int, int> cases[] = { { 1, 1 }, { 1, 2 }, { 2, 2 }, { 2, 1 }, { 3, 3 }, { 2, 3 }, { 6, 6 } };
    for (auto [in, outCh] : cases)
    {
        const bool ok = p.setBusesLayout (makeLayout (in, outCh));
        out (juce::String (in) + "->" + juce::String (outCh) + "=" + (ok ? "supported" : "refused"));
    }
    p.setBusesLayout (makeLayout (2, 2));
    return 0;
}

/** A state as a VST3 host keeps it: `save-state` writes that form, while the plug-in's own
    getStateInformation (made in-process) gives only the component's stream, which goes into
    the host's form unchanged. */
juce::MemoryBlock asHostBlob (const juce::MemoryBlock& blob)
{
    // Told by its first bytes, not by parsing it: the stream may be a hostile state meant for
    // the plug-in's reader, which the framework's parser here would choke on first.
    const std::string head (static_cast<const char*> (blob.getData()), juce::jmin ((size_t) 256, blob.getSize()));
    if (head.rfind ("VC2!", 0) == 0 && head.find ("<VST3PluginState") != std::string::npos)
        return blob;

    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock hostBlob;
    juce::AudioProcessor::copyXmlToBinary (state, hostBlob);
    return hostBlob;
}

/** The plug-in's own stream inside the host's blob (JUCE's host keeps it as Base64 text). */
juce::MemoryBlock componentState (const juce::MemoryBlock& hostBlob)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

/** One "--select kind=ID". */
struct Selection
{
    juce::String kind;
    juce::int64 id = 0;
};

const juce::StringArray selectionKinds { "space", "playback-system", "headphones", "compensation", "profile" };

/** Parses every "--select"; false with a message for a kind we do not know or an ID that is no number. */
bool parseSelections (const juce::StringArray& given, std::vector<Selection>& selections, juce::String& error)
{
    for (const auto& text : given)
    {
        const auto kind = text.upToFirstOccurrenceOf ("=", false, false);
        const auto id = text.fromFirstOccurrenceOf ("=", false, false);
        const bool isNumber = id.isNotEmpty() && id.containsOnly ("0123456789") && id.length() <= 18;
        if (! text.containsChar ('=') || ! selectionKinds.contains (kind) || ! isNumber)
        {
            error = "bad --select " + text + " (expected KIND=ID, KIND one of " + selectionKinds.joinIntoString (", ") + ")";
            return false;
        }
        selections.push_back ({ kind, id.getLargeIntValue() });
    }
    return true;
}

/** Makes one selection with the processor's own setter; false with a message when the library
    does not hold the item (0 chooses no compensation and the default profile). */
bool select (VeldhallAudioProcessor& processor, const Selection& choice, juce::String& error)
{
    auto& library = *processor.getContentLibrary();
    const auto missing = [&] {
        error = "the content library holds no " + choice.kind + " " + juce::String (choice.id);
        return false;
    };
    if (choice.kind == "space")
    {
        if (library.getSpace (choice.id) == nullptr)
            return missing();
        processor.setSelectedSpace (choice.id);
    }
    else if (choice.kind == "playback-system")
    {
        const auto* space = library.getSpace ((juce::int64) processor.getNonParameterValue (0));
        const bool held = space != nullptr
            && std::any_of (space->playbackSystems.begin(), space->playbackSystems.end(),
                            [&] (const auto& entry) { return entry.second.ID == choice.id; });
        if (! held)
        {
            error = "the selected space holds no playback system " + juce::String (choice.id);
            return false;
        }
        processor.setSelectedPlaybackSystem (choice.id);
    }
    else if (choice.kind == "headphones")
    {
        if (library.getHeadphones (choice.id) == nullptr)
            return missing();
        processor.setSelectedHeadphones (choice.id);
    }
    else if (choice.kind == "compensation")
    {
        if (choice.id != 0 && library.getCompensation (choice.id) == nullptr)
            return missing();
        processor.setHeadphoneCompensation (choice.id);
    }
    else
    {
        if (choice.id != 0 && library.getBinauralProfile (choice.id) == nullptr)
            return missing();
        processor.setBinauralProfile (choice.id);
    }
    return true;
}

/** Applies every "--select" through the processor's own setters. A hosted plug-in offers the
    host nothing but its parameters and state, so a processor of the product, made here on the
    same library and documents folder, takes the hosted instance's state, makes the choices, and
    hands its state back: the hosted instance then plays what a user's clicks would have chosen,
    as a project saved after them brings it back. Exit code 2 for a bad option, 1 for an item the
    library does not hold. */
bool applySelections (const Options& o, juce::AudioPluginInstance& plugin, juce::String& error, int& exitCode)
{
    std::vector<Selection> selections;
    if (! parseSelections (o.selections, selections, error))
    {
        exitCode = 2;
        return false;
    }
    if (selections.empty())
        return true;

    VeldhallAudioProcessor processor;
    juce::MemoryBlock hostBlob;
    plugin.getStateInformation (hostBlob);
    const auto component = componentState (hostBlob);
    if (! component.isEmpty())
        processor.setStateInformation (component.getData(), (int) component.getSize());
    for (const auto& choice : selections)
        if (! select (processor, choice, error))
        {
            exitCode = 1;
            return false;
        }

    juce::MemoryBlock chosen;
    processor.getStateInformation (chosen);
    const auto chosenHostBlob = asHostBlob (chosen);
    plugin.setStateInformation (chosenHostBlob.getData(), (int) chosenHostBlob.getSize());
    return true;
}

/** Restores a state file into the plug-in; false (with a message) when it cannot be read. */
bool restoreStateFile (const juce::String& path, juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock blob;
    if (! fileArg (path).loadFileAsData (blob) || blob.isEmpty())
    {
        err ("error: cannot read " + path);
        return false;
    }
    const auto hostBlob = asHostBlob (blob);
    plugin.setStateInformation (hostBlob.getData(), (int) hostBlob.getSize());
    return true;
}

/** Restores the state file of "--state", when given; false (with a message) when it cannot be read. */
bool restoreState (const Options& o, juce::AudioPluginInstance& plugin)
{
    return ! o.named.containsKey ("state") || restoreStateFile (o.get ("state"), plugin);
}

/** Sample positions from "--bypass-at" (seconds, comma-separated, ascending); false for text
    that is no such list. */
bool parseBypassTimes (const juce::String& text, double rate, std::vector<int>& samples)
{
    juce::StringArray times;
    times.addTokens (text, ",", {});
    for (const auto& time : times)
    {
        const auto trimmed = time.trim();
        const auto seconds = trimmed.getDoubleValue();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || ! (seconds * rate < (double) std::numeric_limits<int>::max()))
            return false;
        const auto sample = (int) std::llround (seconds * rate);
        if (! samples.empty() && sample < samples.back())
            return false;
        samples.push_back (sample);
    }
    return ! samples.empty();
}

/** Loads the bundle for `process` and sets it up: buses, a restored state, then parameter
    settings. */
std::unique_ptr<HostedPlugin> loadForProcessing (const Options& o, double rate, int maxBlock, int inputs, int outputs, int& exitCode)
{
    auto plugin = loadOrReport (o.positional[0], rate, maxBlock);
    exitCode = 1;
    if (plugin == nullptr)
        return nullptr;

    if (! plugin->getInstance().setBusesLayout (makeLayout (inputs, outputs)))
    {
        err ("error: layout " + juce::String (inputs) + "->" + juce::String (outputs) + " refused");
        return nullptr;
    }

    if (! restoreState (o, plugin->getInstance()))
        return nullptr;

    juce::String error;
    if (! applySelections (o, plugin->getInstance(), error, exitCode))
    {
        err ("error: " + error);
        return nullptr;
    }
    if (! plugin->applyParameterSettings (o.settings, error) || ! plugin->applyStoredParameterSettings (o.storedSettings, error))
    {
        err ("error: " + error);
        exitCode = 2;
        return nullptr;
    }
    return plugin;
}

/** The largest difference between output samples and expected ones, over the samples of the
    blocks that `include` accepts. */
float largestDifference (const juce::AudioBuffer<float>& output, const std::vector<juce::Range<int>>& blocks,
                         const std::function<bool (int block)>& include,
                         const std::function<float (int channel, int sample)>& expected)
{
    float largest = 0.0f;
    for (int b = 0; b < (int) blocks.size(); ++b)
        if (include (b))
            for (int ch = 0; ch < output.getNumChannels(); ++ch)
                for (int i = blocks[(size_t) b].getStart(); i < blocks[(size_t) b].getEnd(); ++i)
                    largest = juce::jmax (largest, std::abs (output.getSample (ch, i) - expected (ch, i)));
    return largest;
}

int process (const Options& o)
{
    const double rate = o.get ("rate", "48000").getDoubleValue();
    const auto blockSpec = o.get ("block", "512");
    const bool randomBlocks = blockSpec.startsWith ("random");
    const int maxBlock = randomBlocks ? o.get ("max-block", "4096").getIntValue() : blockSpec.getIntValue();
    const auto seed = (juce::int64) (blockSpec.contains (":") ? blockSpec.fromFirstOccurrenceOf (":", false, false).getLargeIntValue() : 1);
    const int inputs = o.get ("inputs", "2").getIntValue();
    const int outputs = o.get ("outputs", juce::String (inputs)).getIntValue();
    const auto seconds = o.get ("seconds", "1").getDoubleValue();
    const auto settleSeconds = o.get ("settle", "0").getDoubleValue();

    if (rate <= 0 || maxBlock <= 0)
    {
        err ("error: bad --rate or --block");
        return 2;
    }
    if (! (seconds >= 0 && seconds * rate < (double) std::numeric_limits<int>::max()))
    {
        err ("error: bad --seconds");
        return 2;
    }

    // Blocks A to B (counted from 0) go out marked as an offline render, the way a DAW marks
    // the blocks of an export, after the plug-in was set up for realtime processing.
    juce::Range<int> offlineBlocks;
    const bool marksOffline = o.named.containsKey ("offline-blocks");
    if (marksOffline)
    {
        const auto range = o.get ("offline-blocks");
        const auto first = range.upToFirstOccurrenceOf (":", false, false);
        const auto last = range.fromFirstOccurrenceOf (":", false, false);
        if (! range.containsChar (':') || ! first.containsOnly ("0123456789") || ! last.containsOnly ("0123456789")
            || first.isEmpty() || last.isEmpty() || last.getIntValue() < first.getIntValue())
        {
            err ("error: bad --offline-blocks (expected A:B with 0 <= A <= B)");
            return 2;
        }
        offlineBlocks = { first.getIntValue(), last.getIntValue() + 1 };
    }
    // After block N the host prepares the plug-in again, leaving its offline mark as the last
    // block had it (a DAW re-activates its plug-ins after an export that way).
    const int reprepareAfter = o.get ("reprepare-after", "-1").getIntValue();

    // The host's bypass goes on at the first time, off at the second and so on, each from the
    // first block that starts there or later: a DAW switches it between blocks.
    std::vector<int> bypassTimes;
    if (o.named.containsKey ("bypass-at") && ! parseBypassTimes (o.get ("bypass-at"), rate, bypassTimes))
    {
        err ("error: bad --bypass-at (expected ascending seconds such as 0.5,1.25)");
        return 2;
    }
    // Other states restored while the host plays, each between two blocks, as undo, a preset
    // or an A/B compare in a DAW does; times ascending.
    struct StateChange
    {
        int at;
        juce::String file;
    };
    std::vector<StateChange> stateChanges;
    for (const auto& value : o.stateChanges)
    {
        const auto time = value.upToFirstOccurrenceOf (":", false, false).trim();
        const auto file = value.fromFirstOccurrenceOf (":", false, false);
        if (! value.containsChar (':') || time.isEmpty() || ! time.containsOnly ("0123456789.") || file.isEmpty()
            || ! (time.getDoubleValue() * rate < (double) std::numeric_limits<int>::max()))
        {
            err ("error: bad --state-at (expected SECONDS:FILE)");
            return 2;
        }
        const auto at = (int) std::llround (time.getDoubleValue() * rate);
        if (! stateChanges.empty() && at < stateChanges.back().at)
        {
            err ("error: bad --state-at (times must ascend)");
            return 2;
        }
        stateChanges.push_back ({ at, file });
    }
    for (const auto& change : stateChanges)
        if (! fileArg (change.file).existsAsFile())
        {
            err ("error: cannot read " + change.file);
            return 1;
        }

    int exitCode = 1;
    auto plugin = loadForProcessing (o, rate, maxBlock, inputs, outputs, exitCode);
    if (plugin == nullptr)
        return exitCode;

    juce::AudioBuffer<float> input;
    juce::String error;
    if (o.named.containsKey ("in"))
    {
        double fileRate = rate;
        if (! SignalFiles::readWav (fileArg (o.get ("in")), input, fileRate, error))
        {
            err ("error: " + error);
            return 1;
        }
    }
    else if (o.named.containsKey ("impulse"))
    {
        input.setSize (inputs, (int) (seconds * rate));
        input.clear();
        const int at = o.get ("impulse").getIntValue();
        for (int ch = 0; ch < inputs; ++ch)
            if (at >= 0 && at < input.getNumSamples())
                input.setSample (ch, at, 1.0f);
    }
    else
    {
        input = SignalFiles::makeSine (inputs, (int) (seconds * rate), rate, o.get ("sine", "1000").getDoubleValue(),
                                       juce::Decibels::decibelsToGain (o.get ("level-db", "-6").getFloatValue()));
    }

    const int numSamples = input.getNumSamples();
    const int work = juce::jmax (inputs, outputs);
    std::vector<juce::Range<int>> blocks; // the samples of each block
    std::vector<int> prepareStarts; // the first sample after each preparation
    std::vector<int> bypassSwitches; // the first sample after each switch of the host's bypass
    std::vector<int> statesRestoredAt; // the first sample after each restore of "--state-at"
    bool stateRestoreFailed = false;

    auto play = [&] (juce::AudioPluginInstance& p, bool markOffline) {
        juce::AudioBuffer<float> output (outputs, numSamples);
        juce::AudioBuffer<float> block (work, maxBlock);
        juce::MidiBuffer midi;
        juce::Random random (seed);
        blocks.clear();
        prepareStarts = { 0 };
        bypassSwitches.clear();
        statesRestoredAt.clear();

        p.setNonRealtime (false);
        p.setPlayConfigDetails (inputs, outputs, rate, maxBlock);
        p.prepareToPlay (rate, maxBlock);
        settleMessages();

        // Silence at the pace of a live host first, so the plug-in's background loads finish
        // as they would before a host starts playing.
        if (settleSeconds > 0)
        {
            const auto settleBlocks = (int) std::ceil (settleSeconds * rate / maxBlock);
            const auto blockMs = juce::jmax (1, (int) (1000.0 * maxBlock / rate));
            for (int i = 0; i < settleBlocks; ++i)
            {
                block.setSize (work, maxBlock, false, false, true);
                block.clear();
                p.processBlock (block, midi);
                juce::Thread::sleep (blockMs);
            }
            settleMessages();
        }

        for (int pos = 0; pos < numSamples;)
        {
            const int index = (int) blocks.size();
            const int n = juce::jmin (numSamples - pos, randomBlocks ? 1 + random.nextInt (maxBlock) : maxBlock);
            block.setSize (work, n, false, false, true);
            block.clear();
            for (int ch = 0; ch < inputs; ++ch)
                block.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), pos, n);

            while (statesRestoredAt.size() < stateChanges.size() && pos >= stateChanges[statesRestoredAt.size()].at)
            {
                stateRestoreFailed |= ! restoreStateFile (stateChanges[statesRestoredAt.size()].file, p);
                statesRestoredAt.push_back (pos);
            }
            while (bypassSwitches.size() < bypassTimes.size() && pos >= bypassTimes[bypassSwitches.size()])
                bypassSwitches.push_back (pos);

            p.setNonRealtime (markOffline && offlineBlocks.contains (index));
            if (bypassSwitches.size() % 2 == 1)
                p.processBlockBypassed (block, midi);
            else
                p.processBlock (block, midi);

            for (int ch = 0; ch < outputs; ++ch)
                output.copyFrom (ch, pos, block, ch, 0, n);
            blocks.push_back ({ pos, pos + n });
            pos += n;

            if (index == reprepareAfter)
            {
                p.releaseResources();
                p.prepareToPlay (rate, maxBlock);
                prepareStarts.push_back (pos);
            }
        }
        p.releaseResources();
        return output;
    };

    const auto output = play (plugin->getInstance(), true);
    if (stateRestoreFailed)
        return 1;
    const int latency = plugin->getInstance().getLatencySamples();
    const int numBlocks = (int) blocks.size();

    int nans = 0, infs = 0, peakIndex = -1;
    float peak = 0.0f, maxDiff = 0.0f;
    juce::StringArray perChannel;
    for (int ch = 0; ch < outputs; ++ch)
    {
        float channelPeak = 0.0f, channelDiff = 0.0f;
        const int inCh = juce::jmin (ch, inputs - 1, input.getNumChannels() - 1);
        for (int i = 0; i < numSamples; ++i)
        {
            const float y = output.getSample (ch, i);
            if (std::isnan (y))
            {
                ++nans;
                continue;
            }
            if (std::isinf (y))
            {
                ++infs;
                continue;
            }
            if (std::abs (y) > peak)
            {
                peak = std::abs (y);
                peakIndex = i;
            }
            const float x = i >= latency ? input.getSample (inCh, i - latency) : 0.0f;
            channelPeak = juce::jmax (channelPeak, std::abs (y));
            channelDiff = juce::jmax (channelDiff, std::abs (y - x));
        }
        maxDiff = juce::jmax (maxDiff, channelDiff);
        perChannel.add ("peak_db_ch" + juce::String (ch) + "=" + juce::String (juce::Decibels::gainToDecibels (channelPeak, -200.0f), 2));
        perChannel.add ("max_abs_diff_vs_input_ch" + juce::String (ch) + "=" + juce::String (channelDiff, 9));
    }

    out ("rate=" + juce::String (rate));
    out ("samples=" + juce::String (numSamples));
    out ("blocks=" + juce::String (numBlocks));
    out ("inputs=" + juce::String (inputs));
    out ("outputs=" + juce::String (outputs));
    out ("latency=" + juce::String (latency));
    out ("nan=" + juce::String (nans));
    out ("inf=" + juce::String (infs));
    out ("peak_db=" + juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 2));
    out ("peak_index=" + juce::String (peakIndex));
    out ("max_abs_diff_vs_input=" + juce::String (maxDiff, 9));
    for (auto& line : perChannel)
        out (line);
    if (! bypassTimes.empty())
    {
        juce::StringArray switches;
        for (auto sample : bypassSwitches)
            switches.add (juce::String (sample));
        out ("bypass_switches=" + switches.joinIntoString (","));
    }
    if (! stateChanges.empty())
    {
        juce::StringArray restores;
        for (auto sample : statesRestoredAt)
            restores.add (juce::String (sample));
        out ("state_restored_at=" + restores.joinIntoString (","));
    }

    if (marksOffline)
    {
        // Each block against the input delayed by the latency (a preparation starts the input
        // afresh) and against a second instance that got every block as realtime.
        auto delayedInput = [&] (int ch, int i) {
            const auto since = *std::prev (std::upper_bound (prepareStarts.begin(), prepareStarts.end(), i));
            const int inCh = juce::jmin (ch, inputs - 1, input.getNumChannels() - 1);
            return i - latency >= since ? input.getSample (inCh, i - latency) : 0.0f;
        };
        auto reference = loadForProcessing (o, rate, maxBlock, inputs, outputs, exitCode);
        if (reference == nullptr)
            return exitCode;
        const auto realtimeRun = play (reference->getInstance(), false);
        auto fromRealtimeRun = [&] (int ch, int i) { return realtimeRun.getSample (ch, i); };
        auto offline = [&] (int b) { return offlineBlocks.contains (b); };
        auto realtime = [&] (int b) { return ! offlineBlocks.contains (b); };

        out ("offline_blocks=" + juce::String (offlineBlocks.getIntersectionWith ({ 0, numBlocks }).getLength()));
        out ("offline_max_abs_diff_vs_delayed_input=" + juce::String (largestDifference (output, blocks, offline, delayedInput), 9));
        out ("offline_max_abs_diff_vs_realtime_run=" + juce::String (largestDifference (output, blocks, offline, fromRealtimeRun), 9));
        out ("realtime_max_abs_diff_vs_delayed_input=" + juce::String (largestDifference (output, blocks, realtime, delayedInput), 9));
        out ("realtime_max_abs_diff_vs_realtime_run=" + juce::String (largestDifference (output, blocks, realtime, fromRealtimeRun), 9));
    }

    if (o.named.containsKey ("out") && ! SignalFiles::writeWav (fileArg (o.get ("out")), output, rate))
    {
        err ("error: cannot write " + o.get ("out"));
        return 1;
    }
    return 0;
}

void printParameterValues (juce::AudioPluginInstance& p)
{
    for (auto* parameter : p.getParameters())
        out ("value\t" + parameter->getName (1024) + "\t" + juce::String (parameter->getValue(), 6) + "\t"
             + parameter->getCurrentValueAsText());
}

int saveState (const Options& o)
{
    if (o.positional.size() < 2)
        return 2;
    auto plugin = loadOrReport (o.positional[0], 48000.0, 512);
    if (plugin == nullptr)
        return 1;

    if (! restoreState (o, plugin->getInstance()))
        return 1;
    juce::String error;
    int exitCode = 1;
    if (! applySelections (o, plugin->getInstance(), error, exitCode))
    {
        err ("error: " + error);
        return exitCode;
    }
    if (! plugin->applyParameterSettings (o.settings, error) || ! plugin->applyStoredParameterSettings (o.storedSettings, error))
    {
        err ("error: " + error);
        return 2;
    }

    juce::MemoryBlock blob;
    plugin->getInstance().getStateInformation (blob);
    if (! fileArg (o.positional[1]).replaceWithData (blob.getData(), blob.getSize()))
    {
        err ("error: cannot write " + o.positional[1]);
        return 1;
    }

    const auto component = componentState (blob);
    out ("host_blob_bytes=" + juce::String ((int) blob.getSize()));
    out ("component_bytes=" + juce::String ((int) component.getSize()));
    out ("component_magic=" + juce::String::fromUTF8 ((const char*) component.getData(), juce::jmin (4, (int) component.getSize())));
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()))
        out ("component_root=" + xml->getTagName());
    printParameterValues (plugin->getInstance());
    return 0;
}

int loadState (const Options& o)
{
    if (o.positional.size() < 2)
        return 2;
    auto plugin = loadOrReport (o.positional[0], 48000.0, 512);
    if (plugin == nullptr)
        return 1;

    juce::MemoryBlock blob;
    if (! fileArg (o.positional[1]).loadFileAsData (blob))
    {
        err ("error: cannot read " + o.positional[1]);
        return 1;
    }
    const auto hostBlob = asHostBlob (blob);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    plugin->getInstance().setStateInformation (hostBlob.getData(), (int) hostBlob.getSize());
    out ("set_state_ms=" + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1));
    printParameterValues (plugin->getInstance());
    return 0;
}

/** Runs the message loop for at least `minimumMs`, then until the start-up pass has ended and
    the vector pictures read beside the editor have arrived (at most ten seconds in all): the
    editor's timer turns what the pass, the reads and the clicks left into views, and its login
    gate looks once a second. */
void settleEditor (VeldhallAudioProcessor& processor, int minimumMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto elapsed = [start] { return juce::Time::getMillisecondCounterHiRes() - start; };
    juce::MessageManager::getInstance()->runDispatchLoopUntil (minimumMs);
    const auto pictures = processor.getContentLibrary()->getImages();
    const auto settled = [&] { return ! processor.isSyncRunning() && pictures->waitForBackgroundReads (0); };
    while (! settled() && elapsed() < 10000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // One more look of the editor's timer at what the last read entered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
}

int editorPng (const Options& o)
{
    if (o.positional.isEmpty())
        return 2;

    // A documents folder of its own, a library, a session and settings, all before the
    // processor reads any of them.
    EditorPngEnvironment environment;
    juce::String error;
    const auto library = o.named.containsKey ("library") ? fileArg (o.get ("library")) : juce::File();
    if (! environment.prepare (library, error)
        || (o.named.containsKey ("session") && ! environment.writeSession (o.get ("session"), error)))
    {
        err ("error: " + error);
        return 1;
    }
    if (o.named.containsKey ("view") && ! EditorInspector::isViewName (o.get ("view")))
        error = "unknown view " + o.get ("view") + " (one of " + EditorInspector::getViewNames().joinIntoString (", ") + ")";
    if (error.isNotEmpty() || ! environment.writeSettings (o.userSettings, error))
    {
        err ("error: " + error);
        return 2;
    }

    // In-process through the product libraries: a hosted editor draws into a window of its
    // own, which a snapshot cannot see.
    VeldhallAudioProcessor processor;
    if (o.named.containsKey ("state"))
    {
        juce::MemoryBlock blob;
        if (! fileArg (o.get ("state")).loadFileAsData (blob) || blob.isEmpty())
        {
            err ("error: cannot read " + o.get ("state"));
            return 1;
        }
        // save-state writes the host's form; the processor takes the stream inside it.
        const auto component = componentState (blob);
        const auto& stream = component.isEmpty() ? blob : component;
        processor.setStateInformation (stream.getData(), (int) stream.getSize());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    settleEditor (processor, 1200);

    EditorInspector inspector (*editor, processor);
    juce::String notShown;
    if (o.named.containsKey ("view"))
    {
        if (! inspector.applyView (o.get ("view"), error))
        {
            err ("error: " + error);
            return 1;
        }
        settleEditor (processor, 600);
        // What was drawn is still written and reported, for a person to see why.
        if (! inspector.isViewShown (o.get ("view"), error))
            notShown = "cannot show the view " + o.get ("view") + ": " + error;
    }
    // A button clicked above stays pressed until it has been painted once and its release
    // timer has run, as in a window on screen.
    editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);

    if (o.named.containsKey ("hover") && ! inspector.hover (o.get ("hover"), error))
    {
        err ("error: " + error);
        return 1;
    }

    const auto scale = o.get ("scale", "1").getFloatValue();
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);

    auto file = fileArg (o.positional[0]);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        err ("error: cannot write " + file.getFullPathName());
        return 1;
    }
    out ("width=" + juce::String (editor->getWidth()));
    out ("height=" + juce::String (editor->getHeight()));
    out ("png_width=" + juce::String (image.getWidth()));
    out ("png_height=" + juce::String (image.getHeight()));
    out ("png=" + file.getFullPathName());
    // The session as the start-up pass left it: kept while offline.
    if (auto handler = processor.getStatusHandler())
        out ("logged_in=" + juce::String (handler->getTokens().loginSuccessful ? 1 : 0));
    inspector.report ([] (const juce::String& line) { out (line); }, scale);
    if (notShown.isNotEmpty())
    {
        err ("error: " + notShown);
        return 1;
    }
    return 0;
}

/** What editor-window's driving needs to know of the editor's browsers, from an editor made
    in-process over the library, session and settings the environment names: a hosted editor
    lives in the plug-in's copy of the framework, out of the host's reach. */
int editorLayout()
{
    VeldhallAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    settleEditor (processor, 300);
    EditorInspector inspector (*editor, processor);
    juce::String error;
    for (const auto* browser : { "spaces", "headphones" })
    {
        if (! inspector.applyView (browser, error))
        {
            err ("error: " + error);
            return 1;
        }
        settleEditor (processor, 60);
        if (! inspector.reportBrowserLayout (browser, [] (const juce::String& line) { out (line); }, error))
        {
            err ("error: " + error);
            return 1;
        }
    }
    return 0;
}
}

namespace HostCommands
{
juce::String usage()
{
    return "usage: aurelith-testhost <command> ...\n"
           "  info <bundle>                      identity, buses, latency, tail, load time\n"
           "  params <bundle>                    host-visible parameters\n"
           "  layouts <bundle>                   which bus layouts the plug-in accepts\n"
           "  process <bundle> [--rate 48000] [--block 512|random[:seed]] [--max-block 4096]\n"
           "          [--inputs 2] [--outputs 2] [--in in.wav | --sine 1000 | --impulse POS] [--seconds 1] [--level-db -6]\n"
           "          [--set Name=normalised]... [--stored ID=value]... [--out out.wav]\n"
           "                                     the output's levels and differences, and at the end, once\n"
           "                                     the instance is gone, the host's peak resident memory\n"
           "          [--select KIND=ID]...      choose items with the processor's own setters, in this order;\n"
           "                                     KIND space, playback-system, headphones, compensation or\n"
           "                                     profile (compensation=0: none, profile=0: the default)\n"
           "          [--offline-blocks A:B]     blocks A to B marked as an offline render, compared\n"
           "                                     with the delayed input and with an all-realtime run\n"
           "          [--reprepare-after N]      prepare again after block N\n"
           "          [--settle SECONDS]         real-time paced silence after preparing, before the signal\n"
           "          [--state FILE]             restore this state first (a host's blob from save-state,\n"
           "                                     or the plug-in's own getStateInformation stream)\n"
           "          [--bypass-at S1,S2,...]    the host's bypass on at S1 seconds of the signal, off at S2...\n"
           "          [--state-at SECONDS:FILE]... restore another state while playing (repeatable,\n"
           "                                     ascending times)\n"
           "  save-state <bundle> <file> [--state FILE] [--select KIND=ID]... [--set Name=normalised]...\n"
           "          [--stored ID=value]...\n"
           "  load-state <bundle> <file>         restore into a fresh instance (a host's blob or the plug-in's\n"
           "                                     own stream), print how long that took and the values\n"
           "  editor-png <out.png> [--scale 1]   render the editor in-process to a PNG, in a documents\n"
           "                                     folder of its own, the content service offline\n"
           "          [--library FOLDER]         this content library as the user's (nothing else)\n"
           "          [--state FILE]             restore this state first\n"
           "          [--session USER]           a freshly stored session of that user\n"
           "          [--settings key=value]...  the user settings (Settings.json keys)\n"
           "          [--view NAME]              drive the editor into a view or dialog (exit 1 when it\n"
           "                                     cannot be shown): "
        + EditorInspector::getViewNames().joinIntoString (", ") + "\n"
                                                                  "          [--hover ID]               the tooltip line for the component of that id, name\n"
                                                                  "                                     or tag (tag:N) as the one under the mouse\n"
        + EditorWindowSession::usage()
        + "  editor-layout                      where the browsers' tabs, viewports and tiles lie, from an\n"
          "                                     editor made in-process over the library, session and\n"
          "                                     settings the environment names (what editor-window's\n"
          "                                     --draw-every-tile points at)\n"
                                                                  "  lifecycle <bundle> [--instances 10] [--play 0.3] [--session USER]\n"
                                                                  "                                     make, play and remove instances one after the other;\n"
                                                                  "                                     each removal's time, then the median and the worst,\n"
                                                                  "                                     and the host's peak resident memory\n"
                                                                  "          [--hold SECONDS]           keep each instance released that long before removing it\n"
                                                                  "          [--release-while-loading REST,A,B]\n"
                                                                  "                                     rest the room in state REST, then time each release made\n"
                                                                  "                                     on a host thread while states A, B, A... select rooms\n"
                                                                  "          [--unload] [--linger-ms 500]\n"
                                                                  "                                     then unload the module at once and live on a while\n"
                                                                  "  any command [--ignore-sigchld | --reap-every-child]\n"
                                                                  "                                     SIGCHLD ignored, or every child reaped by a SIGCHLD\n"
                                                                  "                                     handler, as some hosts do\n"
                                                                  "  any command [--no-pidfd-info]      a pidfd's PIDFD_GET_INFO fails with ENOTTY, as on\n"
                                                                  "                                     kernels before 6.13: the end of a child another\n"
                                                                  "                                     reaped is not known\n";
}

int run (const juce::StringArray& args)
{
    if (args.isEmpty())
    {
        err (usage());
        return 2;
    }

    const auto command = args[0];
    const auto options = Options::parse (args, 1);
    const bool needsBundle = command != "editor-png" && command != "editor-layout";
    if (needsBundle && options.positional.isEmpty())
    {
        err (usage());
        return 2;
    }

    if (command == "info")
        return info (options);
    if (command == "params")
        return params (options);
    if (command == "layouts")
        return layouts (options);
    if (command == "process")
    {
        const auto status = process (options);
        // Once the instance and all it started are gone: the host's own peak over the whole run,
        // its background work (downloads, installs, reads of pictures) included and its child
        // processes (the picture readers) not.
        out ("peak_resident_mib=" + juce::String (InstanceLifecycle::peakResidentMiB(), 1));
        return status;
    }
    if (command == "save-state")
        return saveState (options);
    if (command == "load-state")
        return loadState (options);
    if (command == "editor-png")
        return editorPng (options);
    if (command == "editor-layout")
        return editorLayout();
    if (command == "lifecycle")
        return InstanceLifecycle::run (options.positional[0], options.named);

    err (usage());
    return 2;
}
}
