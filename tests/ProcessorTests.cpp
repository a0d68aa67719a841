/*
 * Checks the processor from the outside, as a host would use it: its parameters, fixed answers and
 * bus layouts against tables written out here, and its audio against a separate reference mixer.
 * The audio tests set parameters, prepare, run blocks, and give the same input and the values read
 * back to the reference, then compare the samples, mostly bit for bit. Both sides carry their
 * phases from block to block, so they must be fed the same number of samples in the same order.
 * Each test builds its own processors, so no state passes between tests.
 */
#include "RealtimeProbe.h"
#include "ReferenceMixer.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace testing_support;

namespace
{
// The expected side of the parameter list, kept apart from the processor's own table so that a
// change made in only one of them fails a test.
struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
    const char* label;
    const char* defaultText;
};

// Row i is compared with the processor's parameter i, so the order of the rows is checked along
// with their contents.
const ParameterRow parameterTable[] = {
    { "input", "Input", -24.0f, 24.0f, 0.0f, " dB", "0.0" },
    { "carrier", "Carrier", 20.0f, 1000.0f, 220.0f, " Hz", "220.0" },
    { "beat", "Binaural Difference", 0.5f, 40.0f, 8.0f, " Hz", "8.0" },
    { "tone", "Tone Level", -60.0f, 0.0f, -24.0f, " dB", "-24.0" },
    { "mix", "Wet Mix", 0.0f, 100.0f, 100.0f, " %", "100.0" },
    { "output", "Output", -24.0f, 12.0f, 0.0f, " dB", "0.0" },
};

// The reference mixer, fed from parameter values the way processBlock is.
struct Reference
{
    // The same rate the processor starts with. Tests that prepare another rate must set it here
    // too, or the two phase steps differ.
    double sampleRate = 44100.0;
    // Holds the phases between calls of process, so one Reference must follow one processor for
    // the whole of a test.
    reference::Oscillators oscillators;

    // Decibels to a linear factor: -24 dB gives 10 to the power -1.2, about 0.063. The parameters
    // go no lower than -60 dB, about 0.001, so none of them reaches the zero branch.
    static float gain (float db) { return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f; }

    void process (float* left, float* right, int n, const Settings& s)
    {
        // The settings must hold all six ids, which is why tests start from defaults() or
        // valuesOf(). The order is carrier, beat, input gain, output gain, mix as a fraction, tone
        // gain, rate.
        oscillators.mix (left, right, n, { s.at ("carrier"), s.at ("beat"), gain (s.at ("input")), gain (s.at ("output")), s.at ("mix") * 0.01f, gain (s.at ("tone")), sampleRate });
    }
};

Settings defaults() { return { { "input", 0.0f }, { "carrier", 220.0f }, { "beat", 8.0f }, { "tone", -24.0f }, { "mix", 100.0f }, { "output", 0.0f } }; }

// A deterministic input that spans silence, full scale and beyond.
juce::AudioBuffer<float> testSignal (int channels, int samples, float scale)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // The fixed seed gives the same samples for the same arguments on every run. With a scale of 0
    // the negative random values become -0, so the silence holds zeros of both signs and the bit
    // comparisons cover the sign of zero as well.
    juce::Random random (1234);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * scale);

    return buffer;
}

// Stricter than ==, which takes 0 and -0 as equal, and unlike == it accepts two NaNs with the same
// bits.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

TEST (Processor, DeclaresTheSixParametersInTableOrder)
{
    TeskelAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 6);

    for (int i = 0; i < 6; ++i)
    {
        const auto& row = parameterTable[i];
        // The parameter list holds base-class pointers; the cast is needed to reach the range and
        // get(), and ASSERT stops the test before a null is used.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (p, nullptr) << row.id;
        EXPECT_EQ (p->paramID, row.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->range.start, row.minimum);
        EXPECT_EQ (p->range.end, row.maximum);
        EXPECT_FLOAT_EQ (p->range.interval, 0.1f);
        EXPECT_EQ (p->range.skew, 1.0f);
        EXPECT_FALSE (p->range.symmetricSkew);
        EXPECT_EQ (p->get(), row.defaultValue) << row.id;
        EXPECT_EQ (p->getCurrentValueAsText(), row.defaultText) << row.id;
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST (Processor, ShowsValuesWithOneDecimal)
{
    TeskelAudioProcessor processor;
    // 432.1 and 33.3 have no exact float, so they show the rounding of the text, and -60 shows
    // that a whole number keeps its decimal.
    set (processor, { { "carrier", 432.1f }, { "mix", 33.3f }, { "tone", -60.0f } });
    EXPECT_EQ (parameter (processor, "carrier").getCurrentValueAsText(), "432.1");
    EXPECT_EQ (parameter (processor, "mix").getCurrentValueAsText(), "33.3");
    EXPECT_EQ (parameter (processor, "tone").getCurrentValueAsText(), "-60.0");
}

TEST (Processor, AnswersCapabilityQueriesWithFixedValues)
{
    TeskelAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Orvantel");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Both setters do nothing, so the program stays 0 and its name stays empty. Index 7 is beyond
    // the single program and gives the empty name too.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (7), "");

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
}

TEST (Processor, AcceptsOnlyStereoInAndStereoOut)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        std::vector<Set> inputs, outputs;
        bool supported;
    };
    // An empty list means no bus at all, while disabled() is a bus without channels; both are
    // refused. The mixed rows make sure that input and output are each checked.
    const Case cases[] = {
        { { Set::stereo() }, { Set::stereo() }, true },
        { { Set::mono() }, { Set::mono() }, false },
        { { Set::stereo() }, { Set::mono() }, false },
        { { Set::mono() }, { Set::stereo() }, false },
        { {}, { Set::stereo() }, false },
        { { Set::stereo() }, {}, false },
        { { Set::create5point1() }, { Set::create5point1() }, false },
        { { Set::stereo() }, { Set::quadraphonic() }, false },
        { { Set::disabled() }, { Set::stereo() }, false },
    };

    TeskelAudioProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (c.inputs.data(), (int) c.inputs.size());
        layout.outputBuses.addArray (c.outputs.data(), (int) c.outputs.size());
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << layout.getMainInputChannelSet().getDescription() << " -> " << layout.getMainOutputChannelSet().getDescription();
    }
}

TEST (Processor, FactoryMakesAFreshProcessorWithAGenericEditor)
{
    // The factory hands over a raw pointer that the caller owns, so the unique_ptr frees it at the
    // end of the test.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<TeskelAudioProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (value (*processor, "carrier"), 220.0f);
}

// After a prepare, the first sample carries sin(0) = 0, and the tones run at
// the prepared rate: both show whether the rate and phases were taken.
TEST (Processor, PrepareFallsBackTo44100AndResetsPhases)
{
    // The first three fail the test for a rate above zero, NaN because every ordered comparison
    // with it is false, and must act as 44100.
    const double rates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 48000.0, 96000.0 };

    for (double rate : rates)
    {
        TeskelAudioProcessor processor;
        // Sets a different rate and moves the phases by 100 samples, so that a rate or phase left
        // over from here would show after the second prepare.
        processor.prepareToPlay (22050.0, 64);
        juce::MidiBuffer midi;
        auto warmUp = testSignal (2, 100, 0.0f);
        processor.processBlock (warmUp, midi);

        processor.prepareToPlay (rate, 64);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        processor.processBlock (buffer, midi);

        // A fresh reference starts with its phases at 0, which is what the second prepare has to
        // restore.
        Reference expected;
        expected.sampleRate = rate > 0.0 ? rate : 44100.0;
        juce::AudioBuffer<float> reference (2, 256);
        reference.clear();
        expected.process (reference.getWritePointer (0), reference.getWritePointer (1), 256, defaults());

        EXPECT_EQ (buffer.getSample (0, 0), 0.0f) << rate;
        EXPECT_EQ (buffer.getSample (1, 0), 0.0f) << rate;
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (sameBits (buffer.getSample (0, i), reference.getSample (0, i)) && sameBits (buffer.getSample (1, i), reference.getSample (1, i)))
                << "rate " << rate << " sample " << i;
    }
}

// Output must equal the stated arithmetic bit for bit, across blocks of
// uneven length, for settings that reach each edge of the mixer.
TEST (ToneMixer, MatchesTheStatedArithmeticBitForBit)
{
    struct Case
    {
        const char* what;
        Settings changes;
        float inputScale;
        double sampleRate;
    };
    // Each row aims at one edge. With carrier 20 and beat 40 the left tone would be 20 - 20 = 0 Hz
    // and is raised to 1 Hz; at a scale of 1.7 the untouched input exceeds full scale and has to
    // be clamped; 1020 Hz at a rate of 8000 moves the right phase about an eighth of a turn per
    // sample.
    const Case cases[] = {
        { "defaults over silence", {}, 0.0f, 44100.0 },
        { "defaults over noise", {}, 0.5f, 48000.0 },
        { "left frequency floored at 1 Hz", { { "carrier", 20.0f }, { "beat", 40.0f } }, 0.0f, 44100.0 },
        { "tone at -60 dB is not silent", { { "tone", -60.0f } }, 0.0f, 44100.0 },
        { "mix 0 passes the input, clamped", { { "mix", 0.0f } }, 1.7f, 44100.0 },
        { "hot gains clip", { { "input", 24.0f }, { "output", 12.0f } }, 1.0f, 96000.0 },
        { "low gains", { { "input", -24.0f }, { "output", -24.0f }, { "tone", 0.0f } }, 1.0f, 44100.0 },
        { "fast phases", { { "carrier", 1000.0f }, { "beat", 40.0f } }, 0.3f, 8000.0 },
        { "odd grid values", { { "carrier", 432.1f }, { "beat", 0.5f }, { "mix", 33.3f }, { "tone", -6.7f } }, 0.9f, 44100.0 },
    };

    for (const auto& c : cases)
    {
        TeskelAudioProcessor processor;
        set (processor, with (defaults(), c.changes));
        // Read back rather than taken from the table, so that the reference gets the very floats
        // the parameters hold after the trip through their range.
        const auto settings = valuesOf (processor);
        processor.prepareToPlay (c.sampleRate, 512);

        auto buffer = testSignal (2, 3000, c.inputScale);
        auto expected = buffer;

        Reference reference;
        reference.sampleRate = c.sampleRate;
        reference.process (expected.getWritePointer (0), expected.getWritePointer (1), 3000, settings);

        juce::MidiBuffer midi;
        // The blocks are 1, 4, 13, 40, 121, 364, 393 samples long and so on, the last one cut to
        // what remains. They end at odd places within the mixer's runs of 32, while the reference
        // takes all 3000 at once, so a phase lost or moved twice at a block edge would show.
        for (int start = 0, block = 1; start < 3000; start += block, block = block * 3 % 700 + 1)
        {
            const int n = std::min (block, 3000 - start);
            // The view refers to the samples of buffer without copying them, so the output ends up
            // in buffer itself.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, n);
            processor.processBlock (view, midi);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 3000; ++i)
                ASSERT_TRUE (sameBits (buffer.getSample (ch, i), expected.getSample (ch, i)))
                    << c.what << ": channel " << ch << " sample " << i << " got " << buffer.getSample (ch, i) << " want " << expected.getSample (ch, i);
    }
}

TEST (ToneMixer, DefaultsGive216HzLeftAnd224HzRightAtMinus24dB)
{
    TeskelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 480);
    juce::AudioBuffer<float> buffer (2, 48000);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // -24 dB is 10 to the power -24 / 20, about 0.0631.
    const double expectedPeak = std::pow (10.0, -1.2);
    const double frequencies[] = { 216.0, 224.0 };

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (buffer.getMagnitude (ch, 0, 48000), expectedPeak, 1e-4);

        // Correlate with the expected sine over one second: all energy is there.
        double re = 0.0, im = 0.0;
        // Both frequencies make a whole number of turns in 48000 samples, so a sine of amplitude A
        // gives sums whose length is A * 48000 / 2, whatever its phase. Scaling by 2 / 48000 gives
        // back A, and a tone at another whole frequency would add nothing.
        for (int i = 0; i < 48000; ++i)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * frequencies[ch] * i / 48000.0;
            re += buffer.getSample (ch, i) * std::cos (w);
            im += buffer.getSample (ch, i) * std::sin (w);
        }
        EXPECT_NEAR (2.0 * std::hypot (re, im) / 48000.0, expectedPeak, 1e-4) << "channel " << ch;
    }
}

TEST (ToneMixer, LeavesMonoAndExtraChannelsAloneAndIgnoresMidi)
{
    TeskelAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);

    // One channel is fewer than the mixer needs, so the block has to come back byte for byte as it
    // went in.
    auto mono = testSignal (1, 64, 0.5f);
    const auto monoBefore = mono;
    processor.processBlock (mono, midi);
    EXPECT_EQ (std::memcmp (mono.getReadPointer (0), monoBefore.getReadPointer (0), 64 * sizeof (float)), 0);

    // The phases did not advance: the first stereo sample is still sin(0) = 0.
    auto quad = testSignal (4, 64, 0.0f);
    // Noise in channels 2 and 3 makes any write to them visible.
    auto extra = testSignal (2, 64, 0.7f);
    quad.copyFrom (2, 0, extra, 0, 0, 64);
    quad.copyFrom (3, 0, extra, 1, 0, 64);
    processor.processBlock (quad, midi);
    EXPECT_EQ (quad.getSample (0, 0), 0.0f);
    // Shows that the tone is running, so the zero before it comes from the phase and not from
    // silence.
    EXPECT_NE (quad.getSample (0, 1), 0.0f);
    EXPECT_EQ (std::memcmp (quad.getReadPointer (2), extra.getReadPointer (0), 64 * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (quad.getReadPointer (3), extra.getReadPointer (1), 64 * sizeof (float)), 0);
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST (ToneMixer, PassesNaNThroughAndClampsInfinities)
{
    TeskelAudioProcessor processor;
    // With the mix at 0 the tones add only a zero and both gains are 1, so what comes out depends
    // on the clamp alone.
    set (processor, { { "mix", 0.0f } });
    processor.prepareToPlay (44100.0, 4);
    juce::AudioBuffer<float> buffer (2, 3);
    const float in[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    for (int i = 0; i < 3; ++i)
        buffer.setSample (0, i, in[i]), buffer.setSample (1, i, 0.25f);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (std::isnan (buffer.getSample (0, 0)));
    EXPECT_EQ (buffer.getSample (0, 1), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 2), -1.0f);
    // The right channel keeps its value exactly, untouched by the NaN and the infinities on the
    // left.
    EXPECT_EQ (buffer.getSample (1, 2), 0.25f);
}

// A host can set a parameter to NaN (its normalised range passes NaN through).
// That block uses the parameter's fallback, and once the value is good again
// the output is exactly what it would have been with the fallback all along.
TEST (ToneMixer, NonFiniteParametersNeverReachTheArithmetic)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const char* ids[] = { "carrier", "beat", "input", "output", "mix", "tone" };

    for (const char* id : ids)
    {
        TeskelAudioProcessor hit, clean;
        for (auto* p : { &hit, &clean })
            p->prepareToPlay (48000.0, 64);

        juce::MidiBuffer midi;
        // The NaN is in place from block 10 to block 109. The 890 blocks after it matter most for
        // carrier and beat: a NaN step would spoil a phase, the mixer would restart it at 0, and
        // the two outputs would stay apart from then on.
        for (int block = 0; block < 1000; ++block)
        {
            // The NaN for a hundred blocks; the clean processor holds the default, which is the fallback.
            if (block == 10)
                parameter (hit, id).setValueNotifyingHost (nan);
            // getDefaultValue is normalised, as setValueNotifyingHost expects, so it brings back
            // the same value the clean processor holds.
            if (block == 110)
                parameter (hit, id).setValueNotifyingHost (parameter (hit, id).getDefaultValue());

            juce::AudioBuffer<float> a (2, 64), b (2, 64);
            a.clear(), b.clear();
            hit.processBlock (a, midi);
            clean.processBlock (b, midi);

            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), 64 * sizeof (float)), 0) << id << " block " << block;
        }
    }
}

TEST (ToneMixer, KeepsPhaseAcrossParameterChangesAndWithinOneTurn)
{
    // 1020 Hz at 44.1 kHz: many wraps. Change the carrier between blocks and
    // compare against one reference that changes at the same sample.
    TeskelAudioProcessor processor;
    processor.prepareToPlay (44100.0, 441);
    // Made once outside the loop, so its phases carry over each change of carrier just as the
    // processor's should.
    Reference reference;

    juce::MidiBuffer midi;
    const float carriers[] = { 1000.0f, 20.0f, 555.5f, 1000.0f };

    for (float carrier : carriers)
    {
        // The right tone runs 20 Hz above the carrier. At 1020 Hz a block of 441 samples is 10.2
        // turns, so the next one starts about a fifth of a turn in, and a phase reset by the
        // change would show at once.
        set (processor, { { "carrier", carrier }, { "beat", 40.0f } });
        const auto settings = valuesOf (processor);
        auto buffer = testSignal (2, 441, 0.0f);
        auto expected = buffer;
        processor.processBlock (buffer, midi);
        reference.process (expected.getWritePointer (0), expected.getWritePointer (1), 441, settings);

        for (int i = 0; i < 441; ++i)
            ASSERT_TRUE (sameBits (buffer.getSample (1, i), expected.getSample (1, i))) << carrier << " " << i;

        // The processor keeps its mixer private, so the range is checked on the left phase of the
        // reference.
        EXPECT_GE (reference.oscillators.leftPhase, 0.0);
        EXPECT_LT (reference.oscillators.leftPhase, 6.283185307179586);
    }
}

TEST (ToneMixer, NeitherAllocatesNorLocksWhileProcessing)
{
    TeskelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto buffer = testSignal (2, 512, 0.5f);
    juce::MidiBuffer midi;
    // One block before counting starts, so that work done only on a first call is not counted.
    processor.processBlock (buffer, midi);

    realtime_probe::Counts counts;
    for (int block = 0; block < 200; ++block)
    {
        // Parameter changes come from another thread in real use: outside the probe.
        set (processor, { { "carrier", 20.0f + (float) block * 4.9f }, { "tone", -(float) (block % 60) } });

        // Opened after the parameters are set and closed at the end of each round, so that only
        // processBlock falls between its start and the counts. The carrier climbs to 20 + 199 *
        // 4.9 = 995.1 Hz, still within its range.
        realtime_probe::Scope probe;
        processor.processBlock (buffer, midi);
        counts.allocations += probe.counts().allocations;
        counts.locks += probe.counts().locks;
    }

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);

    // The probe itself works: a deliberate allocation and lock are counted.
    realtime_probe::Scope probe;
    auto* leaked = new std::vector<int> (3);
    juce::CriticalSection section;
    section.enter();
    section.exit();
    delete leaked;
    // Only a lower bound is asked for, as the exact number of allocations does not matter here.
    EXPECT_GT (probe.counts().allocations, 0);
    EXPECT_GT (probe.counts().locks, 0);
}
