// A plug-in host's validation run against the built plug-in, through the
// framework's hosting classes:
//   plugin_validator validate <VST3|LV2> <file or URI> <search folder>
//   plugin_validator automate <VST3|LV2> <file or URI> <search folder>
//   plugin_validator realtime <VST3|LV2> <file or URI> <search folder>   (with the real-time interposer preloaded)
//   plugin_validator render <VST3|LV2> <file or URI> <search folder> <in.wav> <out.wav> [id=value ...]
//   plugin_validator scan <VST3|LV2>
#include "HostedPlugin.h"
#include "AutomationRender.h"
#include "PresetCheck.h"
#include "RealtimeCheck.h"
#include "RenderCheck.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using hosting::Checks;

// Stereo noise from -0.5 up to 0.5. The seed fixes the samples, so a test can make the same input
// again and failures repeat.
juce::AudioBuffer<float> noise (int samples, int seed)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    return buffer;
}

// Compares bits, not values: a rounding difference fails, and so does 0.0 against -0.0. The length
// comes from a, so b must be at least as long, and both need two channels.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// NaN compares false with everything, so the magnitude test alone would let it through; isfinite
// catches it. Exactly 1.0 passes.
bool finiteAndLimited (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (c, i)) || std::abs (audio.getSample (c, i)) > 1.0f)
                return false;
    return true;
}

// Hands back an instance ready for blocks of up to maxBlock samples, or nullptr if loading failed.
std::unique_ptr<juce::AudioPluginInstance> prepared (hosting::Loader& loader, double rate, int maxBlock)
{
    auto plugin = loader.load (rate, maxBlock);
    if (plugin != nullptr)
    {
        plugin->setPlayConfigDetails (2, 2, rate, maxBlock);
        plugin->prepareToPlay (rate, maxBlock);
    }
    return plugin;
}

// Uses loader.load rather than prepared, so the layouts are tried on an instance that hasn't been
// prepared for playing.
void layouts (hosting::Loader& loader, Checks& check)
{
    auto plugin = loader.load (48000.0, 512);
    using Set = juce::AudioChannelSet;
    const std::pair<Set, Set> refused[] = { { Set::mono(), Set::mono() }, { Set::stereo(), Set::mono() },
                                            { Set::mono(), Set::stereo() }, { Set::create5point1(), Set::create5point1() } };

    for (const auto& [in, out] : refused)
    {
        // Made anew each round, because add() appends a bus and a reused layout would gather
        // several.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        check (! plugin->setBusesLayout (layout), "layout accepted: " + in.getDescription() + " -> " + out.getDescription());
    }

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (Set::stereo());
    stereo.outputBuses.add (Set::stereo());
    // Asked last, so it also shows that the refusals left the instance able to take stereo.
    check (plugin->setBusesLayout (stereo), "stereo refused");
}

// Every rate and block pattern gives the same samples as plain 512-sample blocks.
void ratesAndBlockSizes (hosting::Loader& loader, Checks& check)
{
    // No size exceeds 4096, the maximum both instances are prepared with. The last pattern jumps
    // between tiny and full blocks, which would show up any state that depends on block
    // boundaries.
    const std::vector<std::vector<int>> patterns = { { 1 }, { 7 }, { 64 }, { 4096 }, { 1, 4096, 13, 512, 2, 999 } };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto input = noise ((int) rate, 7);
        // Copied because processing overwrites its buffer, and each pattern needs the untouched
        // input again.
        auto expected = input;
        auto reference = prepared (loader, rate, 4096);
        hosting::process (*reference, expected, { 512 });
        check (finiteAndLimited (expected), "output out of range at " + juce::String (rate));

        for (const auto& pattern : patterns)
        {
            auto audio = input;
            // A new instance for each pattern, so its tones start from the same phase as the
            // reference's did.
            auto plugin = prepared (loader, rate, 4096);
            hosting::process (*plugin, audio, pattern);
            check (sameSamples (audio, expected), "blocks of " + juce::String (pattern.front()) + (pattern.size() > 1 ? " (varying)" : "")
                                                       + " at " + juce::String (rate) + " Hz differ from 512-sample blocks");
        }
    }
}

// One instance goes through bypass on, bypass off and a new prepare, so each step starts from what
// the last one left behind.
void bypassAndReprepare (hosting::Loader& loader, Checks& check)
{
    auto plugin = prepared (loader, 48000.0, 512);
    auto* bypass = plugin->getBypassParameter();
    check (bypass != nullptr, "no bypass parameter");

    const auto input = noise (512, 3);
    if (bypass != nullptr)
    {
        bypass->setValueNotifyingHost (1.0f);
        auto audio = input;
        hosting::process (*plugin, audio, { 512 });
        // The assignment restores the input that the first run overwrote. Only this second run is
        // compared.
        hosting::process (*plugin, audio = input, { 512 }); // an LV2 host passes the change in the first run
        check (sameSamples (audio, input), "bypassed output differs from the input");
        bypass->setValueNotifyingHost (0.0f);
    }

    auto audio = input;
    hosting::process (*plugin, audio, { 512 });
    // Two runs again, since switching bypass off may also arrive a block late. The check then only
    // asks that the output differs from the input.
    hosting::process (*plugin, audio = input, { 512 });
    check (! sameSamples (audio, input), "tones missing after bypass");

    // A new prepare starts the tones from phase 0 at the new rate.
    plugin->releaseResources();
    plugin->setPlayConfigDetails (2, 2, 96000.0, 256);
    plugin->prepareToPlay (96000.0, 256);
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    hosting::process (*plugin, silence, { 256 });
    check (silence.getSample (0, 0) == 0.0f && silence.getSample (1, 0) == 0.0f, "first sample after prepare is not 0");
    // The second sample of the left tone at default settings: -24 dB is 10^-1.2 = 0.0631, and 220
    // - 8 / 2 = 216 Hz. At 96000 Hz this gives about 0.000892; a phase step left at 48000 Hz would
    // give about twice that and fail.
    const double expected = std::pow (10.0, -1.2) * std::sin (2.0 * juce::MathConstants<double>::pi * 216.0 / 96000.0);
    check (std::abs (silence.getSample (0, 1) - expected) < 1e-6, "second sample after prepare: " + juce::String (silence.getSample (0, 1)));
}

// Runs blocks here while a second thread sets parameters without any lock of its own. Only the
// output's range is checked, since the timing of changes differs from run to run.
void parameterChangesFromAnotherThread (hosting::Loader& loader, Checks& check)
{
    auto plugin = prepared (loader, 48000.0, 64);
    std::atomic<bool> running { true };
    std::thread automation ([&]
    {
        juce::Random random (5);
        while (running)
        {
            for (auto* p : plugin->getParameters())
                if (p != plugin->getBypassParameter())
                    p->setValueNotifyingHost (random.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    bool ok = true;
    // Up to 5000 blocks of 64 samples, about 6.7 seconds of audio, stopping at the first bad one.
    for (int block = 0; block < 5000 && ok; ++block)
    {
        auto audio = noise (64, block);
        hosting::process (*plugin, audio, { 64 });
        ok = finiteAndLimited (audio);
    }
    running = false;
    // Must come before the function returns: the thread uses plugin and running by reference, and
    // destroying a joinable std::thread ends the program.
    automation.join();
    check (ok, "output not finite or beyond ±1 while parameters changed");
}

void editor (hosting::Loader& loader, Checks& check)
{
    // Without a display the test is skipped and counts no failure.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cout << "no display: editor not opened\n";
        return;
    }

    auto plugin = prepared (loader, 48000.0, 512);
    // Opens and closes three times on one instance, so anything left over from a closed editor
    // meets the next one.
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
        check (view != nullptr, "no editor");
        if (view == nullptr)
            return;
        view->addToDesktop (0);
        view->setVisible (true);
        // Lets the message loop run for 300 ms, so the window can be laid out and painted before
        // its size is read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        check (view->getWidth() > 100 && view->getHeight() > 100, "editor size " + view->getBounds().toString());
        // The plug-in has to forget the editor before view deletes it at the end of the round;
        // otherwise createEditorIfNeeded would hand back the dead pointer next time.
        plugin->editorBeingDeleted (view.get());
    }
}

// Every instance runs a block before any runs the next, so state shared between instances would
// make their outputs drift apart. This checks only that they agree, not that the sound is right.
void manyInstances (hosting::Loader& loader, Checks& check)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < 16; ++i)
        plugins.push_back (prepared (loader, 48000.0, 256));

    const auto input = noise (256 * 10, 9);
    std::vector<juce::AudioBuffer<float>> outputs (plugins.size(), input);
    for (int block = 0; block < 10; ++block)
        for (size_t i = 0; i < plugins.size(); ++i)
        {
            // A view of this instance's next 256 samples, processed in place.
            juce::AudioBuffer<float> view (outputs[i].getArrayOfWritePointers(), 2, block * 256, 256);
            juce::MidiBuffer midi;
            plugins[i]->processBlock (view, midi);
        }

    for (size_t i = 1; i < outputs.size(); ++i)
        check (sameSamples (outputs[i], outputs[0]), "instance " + juce::String ((int) i) + " differs");
}

// A host ramps "carrier" and "beat" from block to block. Over silence each
// output is a sine of level 0.0631 whose phase runs on: from one sample to the
// next it moves by at most the level times the block's phase step. A phase
// jump at a block boundary breaks that bound.
void automation (hosting::Loader& loader, Checks& check)
{
    const double rate = 48000.0, level = std::pow (10.0, -1.2);
    // 4 * 48000 / 64 = 3000 blocks, four seconds.
    const int block = 64, blocks = 4 * 48000 / 64;
    auto plugin = prepared (loader, rate, block);

    float worst = 0.0f;
    // The last sample of each channel, kept from block to block so that the step across a boundary
    // is measured too.
    float previous[2] = { 0.0f, 0.0f };
    double previousStep = 0.0;

    for (int b = 0; b < blocks; ++b)
    {
        const float t = (float) b / (float) (blocks - 1);
        const float carrier = 20.0f + 980.0f * t;
        // Three full swings between 0.5 and 40 Hz while the carrier climbs once from 20 to 1000:
        // at t = 0 the cosine is 1 and beat is 0.5, at t = 1/6 it is -1 and beat is 40.
        const float beat = 0.5f + 39.5f * (0.5f - 0.5f * std::cos (6.0f * juce::MathConstants<float>::pi * t));
        hosting::setValue (*plugin, "carrier", carrier);
        hosting::setValue (*plugin, "beat", beat);

        juce::AudioBuffer<float> audio (2, block);
        audio.clear();
        hosting::process (*plugin, audio, { block });

        // The largest phase step in this block or the one before (the change may land a block late).
        const double step = 2.0 * juce::MathConstants<double>::pi * (carrier + beat * 0.5 + 1.0) / rate;
        // The step uses carrier + beat / 2, the higher of the two tones, plus 1 Hz of margin, so
        // one bound serves both channels; 1e-5 allows for float rounding. In the last block,
        // 1001.25 Hz gives a step of 0.131 and a bound of about 0.0083.
        const double bound = level * std::max (step, previousStep) + 1e-5;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const float x = audio.getSample (c, i);
                // The very first sample has no predecessor to be compared with.
                if (b > 0 || i > 0)
                    worst = std::max (worst, (float) (std::abs (x - previous[c]) / bound));
                previous[c] = x;
            }
        previousStep = step;
    }

    std::cout << "automation: largest sample step is " << worst << " of the bound\n";
    check (worst <= 1.0f, "discontinuity while automating: step " + juce::String (worst) + " times the bound");
}
} // namespace

// What a host finds when it scans its default plug-in folders.
int scan (const juce::String& formatName)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    for (auto* format : formats.getFormats())
        if (format->getName() == formatName)
        {
            // Declared before the scanner, which keeps a reference to it and fills it.
            juce::KnownPluginList known;
            juce::PluginDirectoryScanner scanner (known, *format, format->getDefaultLocationsToSearch(), true, juce::File());
            juce::String name;
            // Each call tries one file and returns false when none are left. The body is empty
            // because the results collect in known.
            while (scanner.scanNextFile (true, name))
            {
            }
            for (const auto& type : known.getTypes())
            {
                std::cout << formatName << " scan found " << type.name << " (" << type.fileOrIdentifier << ")\n";
                if (type.name == "Orvantel")
                    return 0;
            }
        }
    // Also reached when this build has no hosting for the format.
    std::cerr << formatName << " scan did not find Orvantel\n";
    return 1;
}

int run (const juce::StringArray& args)
{
    // Handled first: a scan takes only two arguments and needs no loader.
    if (args.size() == 2 && args[0] == "scan")
        return scan (args[1]);

    // StringArray gives an empty string for an index out of range, so an empty command line ends
    // at the usage text.
    const auto knownMode = juce::StringArray { "validate", "automate", "realtime" }.contains (args[0]);
    // The counts include the mode itself: render needs mode, format, file, search folder, input
    // and output, which makes 6, with settings after that.
    const auto wellFormed = (knownMode && args.size() == 4) || (args[0] == "render" && args.size() >= 6)
                            || (args[0] == "write-vstpresets" && args.size() == 6) || (args[0] == "presets" && args.size() >= 5)
                            || (args[0] == "automation-render" && args.size() == 7);

    if (! wellFormed)
    {
        std::cerr << "usage: plugin_validator <validate|automate|realtime> <VST3|LV2> <file or URI> <search folder>\n"
                     "       plugin_validator render <VST3|LV2> <file or URI> <search folder> <in.wav> <out.wav> [id=value ...]\n"
                     "       plugin_validator write-vstpresets VST3 <file> <search folder> <state presets folder> <out folder>\n"
                     "       plugin_validator presets <VST3|LV2> <file or URI> <search folder> <state presets folder> [<.vstpreset folder>]\n"
                     "       plugin_validator automation-render <VST3|LV2> <file or URI> <search folder> <in.wav> <automation> <out.wav>\n";
        return 2;
    }

    const auto& mode = args[0];
    const auto& formatName = args[1];
    hosting::Loader loader (formatName, args[2], args[3]);
    if (! loader.found())
    {
        std::cerr << "plug-in not found: " << args[2] << "\n";
        return 1;
    }

    if (mode == "realtime")
        return realtime_check::run (loader, formatName, args[3]);

    // Relative paths are taken from the working directory; absolute ones stay as they are.
    const auto folderArg = [&] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (args[i]); };
    if (mode == "write-vstpresets")
        return preset_check::writeVst3 (loader, folderArg (4), folderArg (5));
    if (mode == "automation-render")
        return automation_render::run (loader, folderArg (4), folderArg (5), folderArg (6));
    if (mode == "presets")
        return preset_check::run (loader, formatName, folderArg (4), args.size() > 5 ? folderArg (5) : juce::File());

    // Drops the first four arguments, leaving the input, the output and the settings.
    if (mode == "render")
        return render_check::run (loader, formatName, juce::StringArray (args.begin() + 4, args.size() - 4));

    // Only validate and automate get this far. One Checks object gathers the failures of all their
    // tests.
    Checks check;
    if (mode == "validate")
    {
        layouts (loader, check);
        ratesAndBlockSizes (loader, check);
        bypassAndReprepare (loader, check);
        parameterChangesFromAnotherThread (loader, check);
        editor (loader, check);
        manyInstances (loader, check);
    }
    else if (mode == "automate")
    {
        automation (loader, check);
    }

    std::cout << formatName << " " << mode << ": " << (check.failures == 0 ? "ok" : "FAILED") << "\n";
    return check.failures == 0 ? 0 : 1;
}

// Runs as a GUI application, as a host does, so the framework sets up its
// windowing (and its X error handling) the way it does for real hosts.
class ValidatorApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "plugin_validator"; }
    const juce::String getApplicationVersion() override { return "1.0"; }

    void initialise (const juce::String&) override
    {
        // Puts the run off until the message loop is going, after initialise has returned. The run
        // then occupies the message thread until it ends.
        juce::MessageManager::callAsync ([this]
        {
            // Set before quit(), so the process exits with the result of the run.
            setApplicationReturnValue (run (getCommandLineParameterArray()));
            quit();
        });
    }

    // Nothing to release: the plug-ins are locals of the run and are gone before quit() is called.
    void shutdown() override {}
};

START_JUCE_APPLICATION (ValidatorApp)
