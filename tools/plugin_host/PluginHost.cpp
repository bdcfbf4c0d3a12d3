// A console host for the built plug-in bundles, on the toolkit's own plug-in hosting: loads a
// VST3 or LV2 bundle, lists what the plug-in declares, sets parameters, renders WAV files through
// it at a chosen rate and block size, and saves and restores its state. The integration tests
// and the main job drive it; see usage() for the command line.

#include "support/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace
{
void usage()
{
    std::cout << R"(usage: ferrowind_plugin_host BUNDLE [settings and actions, run in order]

BUNDLE is a .vst3 or .lv2 bundle folder.

settings (take effect at the next action that needs the plug-in):
  --layout IxO              channel layout, I and O in 1..2 (default 2x2)
  --rate HZ                 sample rate (default 48000)
  --block N                 block size given to prepareToPlay (default 1024)
  --blocks SIZES            block sizes of --render: N, a list N,M,... used in turn, or
                            random:MIN:MAX:SEED (default: the prepared block size)
  --bypass on|off           render through the host's bypass (default off)

actions:
  --info                    identity, layouts, programs, latency and every parameter
  --params                  every parameter's value and text
  --set ID=V                set a parameter to the normalised value V (0..1)
  --set-text ID=TEXT        set a parameter from a text, as a host's text field does
  --text ID=V               print the text the plug-in gives for the normalised value V
  --value ID=TEXT           print the normalised value the plug-in reads from TEXT
  --latency                 the reported latency, after one block and the message loop
  --render IN OUT           process IN.wav into OUT.wav (32-bit float) and print a summary;
                            a block larger than the prepared size prepares again first, as
                            a binding does
  --save-state FILE         write the plug-in's state as the host stores it (after one
                            short silent block, which delivers pending parameter changes)
  --load-state FILE         restore it (then one short silent block, after which every
                            format reports the restored values)
  --fresh                   replace the instance by a new one
  --write-phrase FILE SEC   write a guitar-like phrase of SEC seconds at the current rate
  --compare A B [OFFSET]    print the largest difference between A[i + OFFSET] and B[i]

ID is the plug-in's parameter id (stomp1_drive) or its name ("Stomp Drive"); the special id
bypass names the host's bypass parameter.
)";
}

// Carries an error message from wherever it occurs up to main, which prints it and returns 1.
// Thrown by value through fail, so objects on the way, such as the hosted instance, are destroyed
// as the stack unwinds.
struct Failure
{
    juce::String message;
};

// Being noreturn, it can end a function that must return a value, as Host::find does, and lets
// code after a null check rely on the pointer.
[[noreturn]] void fail (const juce::String& message) { throw Failure { message }; }

// Prints six decimals, then strips trailing zeros and a bare point: 0.5 goes from 0.500000 to 0.5,
// and 1 goes from 1.000000 through "1." to 1. The zeros must go first, or the point would not be
// at the end. Magnitudes that round to zero at six decimals lose their value, so a difference of
// 0.0000001 prints as 0.
juce::String formatNumber (double value) { return juce::String (value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }

// Every count other than 1 becomes stereo, so callers have to keep to 1 and 2; Host::setLayout
// enforces that for the command line.
juce::AudioChannelSet channelSet (int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

// Describes exactly one bus in each direction. Host uses it both to set the layout and to ask
// about layouts without setting them.
juce::AudioProcessor::BusesLayout layoutOf (int ins, int outs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet (ins));
    layout.outputBuses.add (channelSet (outs));
    return layout;
}

// Block sizes for a render, from --blocks.
class BlockSizes
{
public:
    // Replaces the earlier pattern completely, so the last --blocks before a render counts. Each
    // accepted size is at least 1, which the render loop needs in order to advance.
    void parse (const juce::String& pattern)
    {
        sizes.clear();
        randomRange.reset();

        if (pattern.startsWith ("random:"))
        {
            const auto parts = juce::StringArray::fromTokens (pattern.fromFirstOccurrenceOf ("random:", false, false), ":", "");
            // Needs three fields: random:16:512:7 gives sizes from 16 to 512 with seed 7. Text
            // that is not a number reads as 0 and fails the minimum check, and a maximum below the
            // minimum is refused because the distribution requires an ordered range.
            if (parts.size() != 3 || parts[0].getIntValue() < 1 || parts[1].getIntValue() < parts[0].getIntValue())
                fail ("bad --blocks " + pattern);

            randomRange = std::pair { parts[0].getIntValue(), parts[1].getIntValue() };
            seed = static_cast<unsigned> (parts[2].getIntValue());
            return;
        }

        for (const auto& token : juce::StringArray::fromTokens (pattern, ",", ""))
        {
            if (token.getIntValue() < 1)
                fail ("bad --blocks " + pattern);

            sizes.push_back (token.getIntValue());
        }
    }

    bool isSet() const { return randomRange.has_value() || ! sizes.empty(); }

    // Returns a function that gives one size per call. Each generator starts its sequence afresh,
    // so two renders with the same pattern use the same sizes. The position sits behind a shared
    // pointer because std::function needs a copyable callable, and copies then continue one common
    // sequence.
    std::function<int()> generator (int fallback) const
    {
        if (randomRange)
        {
            auto random = std::make_shared<std::mt19937> (seed);
            const auto range = *randomRange;
            // The seeded engine carries the state between calls, so building the distribution anew
            // each time does not restart the sequence.
            return [random, range] { return std::uniform_int_distribution<int> (range.first, range.second) (*random); };
        }

        // The list is copied into the function, so a later parse does not affect it. Sizes 64,128
        // come out as 64, 128, 64 and so on; without a pattern the fallback repeats.
        auto list = sizes.empty() ? std::vector<int> { fallback } : sizes;
        auto index = std::make_shared<size_t> (0);
        return [list, index] { return list[(*index)++ % list.size()]; };
    }

private:
    std::vector<int> sizes;
    std::optional<std::pair<int, int>> randomRange;
    unsigned seed = 0;
};

struct Summary
{
    float peak = 0.0f;
    double rms = 0.0;
    int nonFinite = 0;
};

// Takes all channels together. A NaN or infinite sample is counted and kept out of peak and sum,
// where it would swamp the result, but it still counts in the divisor of the RMS: samples 1 and
// NaN give peak 1, rms 0.707107 and nonFinite 1.
Summary summarise (const juce::AudioBuffer<float>& buffer)
{
    Summary s;
    double sum = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (ch, i);

            if (! std::isfinite (x))
            {
                ++s.nonFinite;
                continue;
            }

            s.peak = std::max (s.peak, std::abs (x));
            sum += static_cast<double> (x) * x;
        }
    }

    // Converting before the multiplication keeps the product out of int range limits. An empty
    // buffer gives a count of 0, and the check below then avoids dividing by it.
    const auto count = static_cast<double> (buffer.getNumChannels()) * buffer.getNumSamples();
    s.rms = count > 0 ? std::sqrt (sum / count) : 0.0;
    return s;
}

// Loads the whole file into memory as float samples and passes its sample rate back through the
// reference. No resampling happens here; callers decide what to do with the rate.
juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        fail ("cannot read " + file.getFullPathName());

    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return buffer;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    // An output stream on an existing file starts at its end, so without the deletion the new WAV
    // data would land behind the old.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        fail ("cannot write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    // With 32 bits the WAV writer stores floating-point samples, so values beyond plus or minus 1
    // are kept without clipping. If no writer is created, the stream still belongs to this
    // function and is freed on the way out.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, static_cast<unsigned> (buffer.getNumChannels()), 32, {}, 0));

    if (writer == nullptr)
        fail ("cannot write " + file.getFullPathName());

    stream.release(); // the writer owns it now
    // The writer completes the header when it is destroyed at the end of this function, so a
    // following action can read the file at once.
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// Owns the plug-in and the settings it runs with. Setters merely record a value and raise
// needsPrepare; the instance is created and prepared in plugin(), through which the other methods
// reach it. That is why settings can be given in any order before an action, and why several of
// them cost one preparation.
class Host
{
public:
    explicit Host (const juce::File& bundleToLoad) : bundle (bundleToLoad)
    {
        // The manager takes ownership of the formats. They have to be registered before
        // findDescription, which loops over them.
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::LV2PluginFormat());
        findDescription();
    }

    void setLayout (int ins, int outs)
    {
        // Also catches malformed text, since a missing or unreadable number arrives as 0: "2"
        // without an x gives 2 inputs and 0 outputs.
        if (ins < 1 || ins > 2 || outs < 1 || outs > 2)
            fail ("--layout takes IxO with I and O in 1..2");

        numIns = ins;
        numOuts = outs;
        needsPrepare = true;
    }

    void setRate (double rate)
    {
        sampleRate = rate;
        needsPrepare = true;
    }

    void setBlock (int block)
    {
        if (block < 1)
            fail ("--block must be at least 1");

        blockSize = block;
        needsPrepare = true;
    }

    double rate() const { return sampleRate; }

    // Drops the instance; the next call of plugin() builds another. Layout, rate and block size
    // live in this class, so they carry over, while parameter values set on the old instance go
    // with it. References obtained from plugin() earlier are invalid afterwards.
    void fresh()
    {
        if (instance != nullptr)
            instance->releaseResources();

        instance.reset();
        needsPrepare = true;
    }

    // Creates the instance on first use and prepares it whenever a setting has changed. Calls in
    // between return the same instance untouched, so methods can call it freely, even in the
    // middle of their work.
    juce::AudioPluginInstance& plugin()
    {
        if (instance == nullptr)
        {
            juce::String error;
            instance = formats.createPluginInstance (description, sampleRate, blockSize, error);

            if (instance == nullptr)
                fail ("cannot instantiate " + bundle.getFullPathName() + ": " + error);

            // A new instance has never been prepared, whatever the flag said before.
            needsPrepare = true;
        }

        if (needsPrepare)
        {
            // The order matters: buses may change only while the plug-in is not prepared, and
            // prepareToPlay must come after the layout it is to run with. The flag is cleared
            // last, so a refused layout leaves it raised.
            instance->releaseResources();

            if (! instance->setBusesLayout (layoutOf (numIns, numOuts)))
                fail ("the plug-in refuses the layout " + juce::String (numIns) + "x" + juce::String (numOuts));

            instance->prepareToPlay (sampleRate, blockSize);
            preparedBlock = blockSize;
            needsPrepare = false;
        }

        return *instance;
    }

    void info()
    {
        // These fields come from the scan of the bundle; the ones after plugin() come from the
        // running instance.
        const auto& d = description;
        std::cout << "format: " << d.pluginFormatName << "\n"
                  << "name: " << d.name << "\n"
                  << "descriptive-name: " << d.descriptiveName << "\n"
                  << "manufacturer: " << d.manufacturerName << "\n"
                  << "version: " << d.version << "\n"
                  << "category: " << d.category << "\n"
                  << "identifier: " << d.fileOrIdentifier << "\n"
                  << "is-instrument: " << (d.isInstrument ? "yes" : "no") << "\n";

        auto& p = plugin();
        std::cout << "plugin-name: " << p.getName() << "\n"
                  << "accepts-midi: " << (p.acceptsMidi() ? "yes" : "no") << "\n"
                  << "produces-midi: " << (p.producesMidi() ? "yes" : "no") << "\n"
                  << "tail-seconds: " << formatNumber (p.getTailLengthSeconds()) << "\n"
                  << "programs: " << p.getNumPrograms() << "\n"
                  << "has-editor: " << (p.hasEditor() ? "yes" : "no") << "\n";

        // Asks about each layout without applying it, so the channels line below still shows the
        // layout chosen with --layout.
        for (const auto& [ins, outs] : { std::pair { 1, 1 }, std::pair { 1, 2 }, std::pair { 2, 2 }, std::pair { 2, 1 } })
            std::cout << "layout " << ins << "x" << outs << ": "
                      << (p.checkBusesLayoutSupported (layoutOf (ins, outs)) ? "supported" : "unsupported") << "\n";

        std::cout << "channels: " << p.getTotalNumInputChannels() << "x" << p.getTotalNumOutputChannels() << "\n";
        // Called before params() on purpose or not, this order has an effect: latency() runs a
        // block and the message loop, so pending parameter changes have been handed over before
        // the values are listed.
        latency();
        params();
    }

    void params()
    {
        auto& p = plugin();
        const auto& all = p.getParameters();
        std::cout << "parameters: " << all.size() << "\n";

        for (int i = 0; i < all.size(); ++i)
        {
            auto* param = all[i];
            const float v = param->getValue();
            std::cout << "param " << i << " id=" << idOf (*param) << " name=\"" << param->getName (1024)
                      << "\" value=" << formatNumber (v) << " text=\"" << param->getText (v, 1024)
                      << "\" default=" << formatNumber (param->getDefaultValue())
                      << " steps=" << param->getNumSteps() << " label=\"" << param->getLabel() << "\""
                      << " automatable=" << (param->isAutomatable() ? "yes" : "no") << "\n";
        }
    }

    // Splits at the first equals sign, so the text itself may contain more of them. The change is
    // wrapped in a gesture, as a user's edit in a host would be. The printed number is the
    // requested value, while the printed text is made from the value the parameter reports
    // afterwards.
    void set (const juce::String& assignment, bool fromText)
    {
        auto& param = find (assignment.upToFirstOccurrenceOf ("=", false, false));
        const auto text = assignment.fromFirstOccurrenceOf ("=", false, false);
        const float v = fromText ? param.getValueForText (text) : text.getFloatValue();
        param.beginChangeGesture();
        param.setValueNotifyingHost (v);
        param.endChangeGesture();
        std::cout << "set " << idOf (param) << " " << formatNumber (v) << " \"" << param.getText (param.getValue(), 1024) << "\"\n";
    }

    // Converts without changing the parameter; value() does the same in the other direction.
    void text (const juce::String& query)
    {
        auto& param = find (query.upToFirstOccurrenceOf ("=", false, false));
        const float v = query.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        std::cout << "text " << idOf (param) << " " << formatNumber (v) << " \"" << param.getText (v, 1024) << "\"\n";
    }

    void value (const juce::String& query)
    {
        auto& param = find (query.upToFirstOccurrenceOf ("=", false, false));
        const auto t = query.fromFirstOccurrenceOf ("=", false, false);
        std::cout << "value " << idOf (param) << " \"" << t << "\" " << formatNumber (param.getValueForText (t)) << "\n";
    }

    void latency()
    {
        // Parameter changes reach a hosted plug-in with its next block, and a new latency comes
        // back through the message loop.
        processSilence (64);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        std::cout << "latency: " << plugin().getLatencySamples() << "\n";
    }

    void render (const juce::File& in, const juce::File& out, const BlockSizes& blocks, bool bypass)
    {
        double fileRate = 0.0;
        const auto input = readWav (in, fileRate);

        // The samples are used one for one without resampling: 44100 samples from a 44100 Hz file
        // last 0.91875 s when rendered at 48000 Hz. The small tolerance ignores rounding in the
        // stored rate.
        if (std::abs (fileRate - sampleRate) > 0.5)
            std::cout << "note: " << in.getFileName() << " is at " << fileRate << " Hz, rendered as " << sampleRate << " Hz\n";

        auto& p = plugin();
        // Set for every render, on or off, because the instance keeps its parameter from one
        // render to the next. A bypass set earlier through --set is therefore overridden here.
        setBypass (bypass);

        const int ins = p.getTotalNumInputChannels();
        const int outs = p.getTotalNumOutputChannels();
        const int total = input.getNumSamples();
        juce::AudioBuffer<float> output (outs, total);
        // Processing is in place, so the block needs room for the larger side: a 1x2 layout reads
        // one channel and writes two.
        juce::AudioBuffer<float> block (std::max (ins, outs), 1);
        juce::MidiBuffer midi;
        // Must follow plugin(), which brings preparedBlock up to date when settings have changed.
        const auto nextSize = blocks.generator (preparedBlock);
        std::chrono::duration<double> processing {};

        for (int start = 0; start < total;)
        {
            // Cuts the last block to what is left: 1000 samples in blocks of 300 run as 300, 300,
            // 300 and 100.
            const int n = std::min (nextSize(), total - start);

            // A block larger than prepared: prepare again first, as a binding does.
            if (n > preparedBlock)
            {
                // The larger size is remembered, so with 1024 prepared, blocks of 1500 and then
                // 1200 prepare again once, for the 1500. This happens before the clock starts and
                // does not count as processing time.
                p.prepareToPlay (sampleRate, n);
                preparedBlock = n;
            }

            // The last argument lets smaller blocks reuse the memory. The old contents are not
            // wanted, and the clear silences channels that receive no input.
            block.setSize (block.getNumChannels(), n, false, false, true);
            block.clear();

            // The channel index stops at the file's last channel, so a mono file feeds both inputs
            // of a stereo layout. Channels the plug-in has no input for are ignored.
            for (int ch = 0; ch < ins; ++ch)
                block.copyFrom (ch, 0, input, std::min (ch, input.getNumChannels() - 1), start, n);

            const auto t0 = std::chrono::steady_clock::now();

            if (bypass)
                p.processBlockBypassed (block, midi);
            else
                p.processBlock (block, midi);

            processing += std::chrono::steady_clock::now() - t0;
            // Events the plug-in may have produced must not enter the next block as input.
            midi.clear();

            for (int ch = 0; ch < outs; ++ch)
                output.copyFrom (ch, start, block, ch, 0, n);

            start += n;
        }

        // The output is as long as the input and is not shifted by the plug-in's latency. The
        // summary reports that latency, and --compare can take it as its offset.
        writeWav (out, output, sampleRate);
        const auto s = summarise (output);
        // The realtime figure is audio time over processing time: 480000 samples at 48000 Hz done
        // in 0.5 s give 20. It is 0 when no time was measured, as for an empty input.
        const double seconds = processing.count();
        std::cout << "rendered " << out.getFileName() << ": samples=" << total << " channels=" << outs
                  << " peak=" << formatNumber (s.peak) << " rms=" << formatNumber (s.rms) << " nonfinite=" << s.nonFinite
                  << " latency=" << p.getLatencySamples() << " seconds=" << formatNumber (seconds)
                  << " realtime=" << formatNumber (seconds > 0 ? total / sampleRate / seconds : 0.0) << "\n";
    }

    void saveState (const juce::File& file)
    {
        // An LV2 plug-in receives parameter changes with its next block only.
        processSilence (32);
        juce::MemoryBlock state;
        plugin().getStateInformation (state);

        if (! file.replaceWithData (state.getData(), state.getSize()))
            fail ("cannot write " + file.getFullPathName());

        std::cout << "saved " << file.getFileName() << ": " << state.getSize() << " bytes\n";
    }

    void loadState (const juce::File& file)
    {
        juce::MemoryBlock state;

        // Reading comes first, so an unreadable file fails before the instance is touched.
        if (! file.loadFileAsData (state))
            fail ("cannot read " + file.getFullPathName());

        plugin().setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        processSilence (32);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        std::cout << "loaded " << file.getFileName() << ": " << state.getSize() << " bytes\n";
    }

private:
    // Asks each format only about bundles with its own extension and keeps the first plug-in
    // found. The description is copied because the array deletes its entries on return.
    void findDescription()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        const auto path = bundle.getFullPathName();

        for (auto* format : formats.getFormats())
        {
            if (format->getName() == "VST3" && bundle.hasFileExtension ("vst3"))
                format->findAllTypesForFile (found, path);

            if (format->getName() == "LV2" && bundle.hasFileExtension ("lv2"))
            {
                // The toolkit's LV2 host ignores LV2_PATH: it is told the folder that holds the
                // bundle, and the bundle's manifest names the plug-in to take from there.
                const auto uri = pluginUriInManifest();
                const juce::FileSearchPath folder (bundle.getParentDirectory().getFullPathName());

                for (const auto& identifier : format->searchPathsForPlugins (folder, false, false))
                    if (uri.isEmpty() || identifier == uri)
                        format->findAllTypesForFile (found, identifier);
            }
        }

        if (found.isEmpty())
            fail ("no plug-in found in " + path);

        description = *found[0];
    }

    // The subject of the first "a lv2:Plugin" statement of the bundle's manifest.
    juce::String pluginUriInManifest() const
    {
        // A missing manifest loads as an empty string and so gives an empty result, which makes
        // the caller accept every plug-in in the folder.
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
        const auto statement = manifest.indexOf ("a lv2:Plugin");

        if (statement < 0)
            return {};

        // Takes the last angle-bracketed text before the statement. Prefix lines higher up contain
        // brackets too, hence the search from the end.
        const auto head = manifest.substring (0, statement);
        return head.fromLastOccurrenceOf ("<", false, false).upToFirstOccurrenceOf (">", false, false);
    }

    // Gives the id the plug-in format reports for a hosted parameter, or else its position in
    // decimal. find() compares keys with the same string.
    static juce::String idOf (const juce::AudioProcessorParameter& param)
    {
        if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&param))
            return hosted->getParameterID();

        return juce::String (param.getParameterIndex());
    }

    // Resolves an id or name to a parameter, and the first match wins. The word bypass is tested
    // first, so it leads to the host's bypass parameter even if another parameter has that name.
    juce::AudioProcessorParameter& find (const juce::String& key)
    {
        auto& p = plugin();

        if (key == "bypass")
        {
            if (auto* bypassParam = p.getBypassParameter())
                return *bypassParam;

            fail ("the plug-in has no bypass parameter");
        }

        // The VST3 wrapper numbers a parameter by a hash of its id.
        const auto vst3Id = juce::String (static_cast<juce::uint32> (key.hashCode()) & 0x7fffffffu);

        for (auto* param : p.getParameters())
        {
            const auto id = idOf (*param);

            // Ids may be longer strings that end in the plug-in's own id. Requiring the colon or
            // hash before the key stops "drive" from matching "stomp1_drive". Names have to match
            // exactly, including case.
            if (id == key || id == vst3Id || id.endsWith (":" + key) || id.endsWith ("#" + key) || param->getName (1024) == key)
                return *param;
        }

        fail ("no parameter " + key);
    }

    // Notifies only when the state, split at 0.5, really changes. Without a bypass parameter it
    // does nothing, and render() then depends on processBlockBypassed alone.
    void setBypass (bool on)
    {
        if (auto* bypassParam = plugin().getBypassParameter())
            if ((bypassParam->getValue() >= 0.5f) != on)
                bypassParam->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    // Runs one silent block and drops the output; its purpose is to deliver pending parameter
    // changes. It also moves the plug-in's audio state on by n samples, so a later render does not
    // start from a newly prepared plug-in.
    void processSilence (int n)
    {
        auto& p = plugin();
        juce::AudioBuffer<float> block (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), n);
        block.clear();
        juce::MidiBuffer midi;
        p.processBlock (block, midi);
    }

    juce::File bundle;
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    // Declared after the format manager so that it is destroyed before it.
    std::unique_ptr<juce::AudioPluginInstance> instance;
    int numIns = 2, numOuts = 2;
    double sampleRate = 48000.0;
    int blockSize = 1024;
    // The size last given to prepareToPlay. It can exceed blockSize after a render with larger
    // blocks, and returns to blockSize at the next preparation in plugin().
    int preparedBlock = 1024;
    bool needsPrepare = true;
};

// Writes one channel; the sample count is cut to a whole number, so 0.5 s at 44100 Hz gives 22050
// samples.
void writePhrase (const juce::File& file, double seconds, double rate)
{
    const auto samples = ferrowind::testing::guitarLikeSignal (rate, static_cast<int> (seconds * rate));
    juce::AudioBuffer<float> buffer (1, static_cast<int> (samples.size()));
    buffer.copyFrom (0, 0, samples.data(), buffer.getNumSamples());
    writeWav (file, buffer, rate);
    std::cout << "wrote " << file.getFileName() << ": " << buffer.getNumSamples() << " samples at " << rate << " Hz\n";
}

// Walks over B and looks up A at i + offset, so a positive offset lines up an A that lags behind
// B: with 64, A[64] meets B[0]. Positions outside A count as silence, and parts of A that no index
// of B reaches are not compared.
void compare (const juce::File& a, const juce::File& b, int offset)
{
    double rateA = 0.0, rateB = 0.0;
    const auto x = readWav (a, rateA);
    const auto y = readWav (b, rateB);

    // A mono file is compared with every channel of the other.
    const int channels = std::max (x.getNumChannels(), y.getNumChannels());

    if (x.getNumChannels() != y.getNumChannels() && std::min (x.getNumChannels(), y.getNumChannels()) != 1)
        fail ("compare: " + a.getFileName() + " and " + b.getFileName() + " differ in channel count");

    double largest = 0.0;
    int compared = 0;

    for (int ch = 0; ch < channels; ++ch)
    {
        const int chA = std::min (ch, x.getNumChannels() - 1);
        const int chB = std::min (ch, y.getNumChannels() - 1);

        for (int i = 0; i < y.getNumSamples(); ++i)
        {
            const int j = i + offset;
            const double xa = j >= 0 && j < x.getNumSamples() ? x.getSample (chA, j) : 0.0;
            const double d = std::abs (xa - y.getSample (chB, i));
            // A NaN would be lost in std::max, since comparisons with it are false. It is turned
            // into infinity, which later samples cannot lower.
            largest = std::isnan (d) ? std::numeric_limits<double>::infinity() : std::max (largest, d);
            ++compared;
        }
    }

    std::cout << "compare " << a.getFileName() << " " << b.getFileName() << " offset " << offset
              << ": max-difference=" << formatNumber (largest) << " samples=" << compared << "\n";
}

int run (const juce::StringArray& args)
{
    // Asking for help returns 0, while a call without arguments prints the same text but returns
    // 1.
    if (args.size() < 1 || args[0] == "--help" || args[0] == "-h")
    {
        usage();
        return args.size() < 1 ? 1 : 0;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto fileArg = [&cwd] (const juce::String& name) { return cwd.getChildFile (name); };

    // The bundle is looked up before any action runs, so even --compare needs a valid one, though
    // it does not instantiate the plug-in.
    Host host (fileArg (args[0]));
    BlockSizes blocks;
    bool bypass = false;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Takes the following argument and moves the loop index past it. The name in a stays bound
        // to the option, so the message names the right one.
        const auto next = [&] {
            if (i + 1 >= args.size())
                fail (a + " needs an argument");
            return args[++i];
        };

        if (a == "--layout")
        {
            const auto v = next();
            host.setLayout (v.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                            v.fromFirstOccurrenceOf ("x", false, false).getIntValue());
        }
        else if (a == "--rate")
            host.setRate (next().getDoubleValue());
        else if (a == "--block")
            host.setBlock (next().getIntValue());
        else if (a == "--blocks")
            blocks.parse (next());
        else if (a == "--bypass")
            bypass = next() == "on";
        else if (a == "--info")
            host.info();
        else if (a == "--params")
            host.params();
        else if (a == "--set")
            host.set (next(), false);
        else if (a == "--set-text")
            host.set (next(), true);
        else if (a == "--text")
            host.text (next());
        else if (a == "--value")
            host.value (next());
        else if (a == "--latency")
            host.latency();
        else if (a == "--render")
        {
            // IN is taken in its own statement because the evaluation order of function arguments
            // is not fixed; two next() calls in one call could swap the files. The same holds for
            // the two files of --compare.
            const auto in = fileArg (next());
            host.render (in, fileArg (next()), blocks, bypass);
        }
        else if (a == "--save-state")
            host.saveState (fileArg (next()));
        else if (a == "--load-state")
            host.loadState (fileArg (next()));
        else if (a == "--fresh")
            host.fresh();
        else if (a == "--write-phrase")
        {
            const auto file = fileArg (next());
            writePhrase (file, next().getDoubleValue(), host.rate());
        }
        else if (a == "--compare")
        {
            const auto first = fileArg (next());
            const auto second = fileArg (next());
            int offset = 0;

            // The offset is optional: the next argument is taken only if it consists of digits and
            // minus signs. An option such as --info contains letters and is left for the loop.
            if (i + 1 < args.size() && args[i + 1].containsOnly ("-0123456789"))
                offset = args[++i].getIntValue();

            compare (first, second, offset);
        }
        else
            fail ("unknown argument " + a + " (--help lists them)");
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Has to outlive everything that uses plug-ins or the message loop. The Host lives inside
    // run(), so it is gone before this is shut down.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& f)
    {
        // Pushes out the results of the actions already done, so they appear before the error when
        // both streams go to one place.
        std::cout.flush();
        std::cerr << "error: " << f.message << "\n";
        return 1;
    }
}
