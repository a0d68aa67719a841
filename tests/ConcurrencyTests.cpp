#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace testing_support;

// The processor as a host drives it: an audio thread runs blocks while the
// message thread moves parameters and saves and loads the state. Built with
// ThreadSanitizer, this is where a data race between the two would show.
namespace
{
const char* const parameterIds[] = { "input", "carrier", "beat", "tone", "mix", "output" };
const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// The host's audio thread: 64-sample blocks of noise, each under the callback
// lock as the framework's player and plug-in wrappers hold it, with the host's
// automation applied just before, as the VST3 and LV2 wrappers apply it.
class AudioThread
{
public:
    static constexpr int blockSize = 64;

    AudioThread (juce::AudioProcessor& p, const std::vector<std::string>& automatedIds)
        : processor (p)
    {
        for (const auto& id : automatedIds)
            automated.push_back (&parameter (processor, id));

        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        thread = std::thread ([this] { run(); });

        // Return only once audio runs, so that everything after overlaps it.
        while (blocks.load() == 0)
            std::this_thread::yield();
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    long blocksDone() const { return blocks.load(); }
    long samplesOutOfRange() const { return badSamples.load(); }
    float firstSampleOutOfRange() const { return firstBad.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const int noiseBlocks = noise.getNumSamples() / blockSize;

        for (long n = 0; running.load(); ++n)
        {
            for (size_t k = 0; k < automated.size(); ++k)
                automated[k]->setValueNotifyingHost ((float) ((n * 7 + (long) k * 331) % 1000) / 999.0f);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, noise, ch, (int) (n % noiseBlocks) * blockSize, blockSize);

            {
                const juce::ScopedLock sl (processor.getCallbackLock());
                processor.processBlock (block, midi);
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (const auto x = block.getSample (ch, i); ! (std::abs (x) <= 1.0f) && badSamples++ == 0)
                        firstBad = x;

            ++blocks;
        }
    }

    juce::AudioProcessor& processor;
    std::vector<juce::RangedAudioParameter*> automated;
    juce::AudioBuffer<float> noise { 2, 64 * blockSize };
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 }, badSamples { 0 };
    std::atomic<float> firstBad { 0.0f };
    std::thread thread;
};

// What a host or a state file hands over: whole states as the processor
// writes them, documents naming some parameters, values the load has to
// repair, and one the guard refuses.
std::vector<juce::MemoryBlock> blobsToLoad()
{
    std::vector<juce::MemoryBlock> blobs;

    for (const Settings& s : { Settings { { "input", -3.2f }, { "carrier", 432.1f }, { "beat", 39.9f }, { "tone", -0.1f }, { "mix", 57.5f }, { "output", 11.9f } },
                               Settings { { "input", 24.0f }, { "carrier", 20.0f }, { "beat", 0.5f }, { "tone", -60.0f }, { "mix", 0.0f }, { "output", -24.0f } } })
    {
        TeskelAudioProcessor source;
        set (source, s);
        blobs.push_back (stateOf (source));
    }

    for (const std::string& xml : {
             header + "<PARAMETERS><PARAM id=\"tone\" value=\"-30\"/><PARAM id=\"beat\" value=\"2.5\"/></PARAMETERS>",
             header + "<OTHER x=\"1\"><FOO id=\"carrier\" value=\"500\"/><PARAM id=\"nope\" value=\"9\"/><note>hi</note></OTHER>",
             header + "<PARAMETERS><PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"input\" value=\"1e400\"/><PARAM id=\"output\"/></PARAMETERS>",
             std::string ("<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY e \"x\">]><PARAMETERS><PARAM id=\"beat\" value=\"&e;\"/></PARAMETERS>") })
        blobs.push_back (blobOf (xml));

    return blobs;
}

void loadBlob (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}
} // namespace

// Every message-thread call is made on a second processor without audio too:
// the parameters audio leaves alone must read the same in both after every
// call, and with no automation the saved documents must match byte for byte.
TEST (Concurrency, ParameterAndStateCallsWhileAudioRuns)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> automated;
    };
    const Case cases[] = {
        { "parameters moved from the message thread only", {} },
        { "the host automating carrier and beat on the audio thread", { "carrier", "beat" } },
    };

    constexpr int iterations = 10000;
    const auto blobs = blobsToLoad();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto isAutomated = [&] (const std::string& id) { return std::find (c.automated.begin(), c.automated.end(), id) != c.automated.end(); };

        TeskelAudioProcessor processor, shadow;
        processor.prepareToPlay (48000.0, AudioThread::blockSize);
        juce::MemoryBlock saved, shadowSaved;
        juce::Random random (42);

        AudioThread audio (processor, c.automated);

        // At least as many blocks as calls, so that audio runs all the way through.
        for (int i = 0; i < iterations || audio.blocksDone() < iterations; ++i)
        {
            switch (i % 4)
            {
                case 0:
                {
                    // A control moved in the editor, as the framework's attachments move it.
                    const juce::String id = parameterIds[(i / 4) % 6];
                    const auto normalised = random.nextFloat();

                    for (auto* p : { &parameter (processor, id), &parameter (shadow, id) })
                    {
                        p->beginChangeGesture();
                        p->setValueNotifyingHost (normalised);
                        p->endChangeGesture();
                    }
                    break;
                }
                case 1:
                    processor.getStateInformation (saved);
                    shadow.getStateInformation (shadowSaved);
                    if (c.automated.empty())
                    {
                        ASSERT_EQ (xmlOf (saved), xmlOf (shadowSaved)) << "iteration " << i;
                    }
                    break;
                case 2:
                    loadBlob (processor, blobs[(size_t) (i / 4) % blobs.size()]);
                    loadBlob (shadow, blobs[(size_t) (i / 4) % blobs.size()]);
                    break;
                default:
                    // The state just saved, loaded again, as a host does on undo.
                    loadBlob (processor, saved);
                    loadBlob (shadow, shadowSaved);
                    break;
            }

            for (const char* id : parameterIds)
            {
                if (! isAutomated (id))
                {
                    ASSERT_EQ (value (processor, id), value (shadow, id)) << "iteration " << i << ", " << id;
                }
            }
        }

        audio.stop();
        EXPECT_EQ (audio.samplesOutOfRange(), 0) << "first: " << audio.firstSampleOutOfRange();

        // Whatever the threads left behind, the state saved now is what the
        // parameters hold, and it loads back to the same document.
        const auto blob = stateOf (processor);
        TeskelAudioProcessor restored;
        loadBlob (restored, blob);
        EXPECT_EQ (valuesOf (restored), valuesOf (processor));
        EXPECT_EQ (xmlOf (stateOf (restored)), xmlOf (blob));
    }
}
