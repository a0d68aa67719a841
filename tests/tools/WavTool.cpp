// Command-line helper for the end-to-end checks:
//   noise <out.wav> <seconds> <rate>           stereo float noise at -6 dBFS
//   silence <out.wav> <seconds> <rate>         stereo float silence
//   render <in.wav> <out.wav> [id=value ...]   the in-process processor's output
//   compare <a.wav> <b.wav>                    exit 0 when sample for sample equal
#include "TeskelAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <iostream>

namespace
{
// Returns null both when the file cannot be opened and when JUCE finds no readable WAV in it, so
// callers need one check only.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::String& path)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileInputStream> (juce::File (path));
    if (! stream->openedOk())
        return {};
    // The reader takes over the stream here; the true makes createReaderFor delete it if the
    // header is not accepted, so it is freed on both paths.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (stream.release(), true));
}

// Sizes the buffer to the file's own channel count and length. If the file cannot be opened,
// buffer and rate keep what the caller put there.
bool readWav (const juce::String& path, juce::AudioBuffer<float>& buffer, double& rate)
{
    auto reader = openWav (path);
    if (reader == nullptr)
        return false;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    rate = reader->sampleRate;
    return reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
}

bool writeWav (const juce::String& path, const juce::AudioBuffer<float>& buffer, double rate)
{
    juce::File file (path);
    // FileOutputStream positions itself at the end of an existing file, so without this a second
    // run would append to the old WAV instead of replacing it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // 32 bits means float samples in JUCE's WAV writer, so rendered values are stored without
    // rounding to integers. The stream is only lent at this point: if no writer is made, the
    // unique_ptr still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream and deletes it along with itself, so ownership must be given
    // up here or the stream would be freed twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// Serves both noise and silence: draws in [0, 1) shifted by 0.5 lie in [-0.5, 0.5), so level 1
// peaks at 0.5, about -6 dBFS, and level 0 scales them all to zero.
int noise (const juce::StringArray& args, float level)
{
    const double rate = args[3].getDoubleValue();
    // Seconds times rate, with any fraction dropped: 0.5 at 44100 gives 22050 samples a channel.
    juce::AudioBuffer<float> buffer (2, (int) (args[2].getDoubleValue() * rate));
    // The fixed seed makes runs with the same arguments produce the same samples. One generator
    // fills channel 0 and then channel 1, so the two channels carry different noise.
    juce::Random random (99);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, (random.nextFloat() - 0.5f) * level);
    return writeWav (args[1], buffer, rate) ? 0 : 1;
}

// Processes the whole file in memory, in place: each block is written back over its input, and
// that same buffer is saved. The output therefore has the input's length, and nothing is run after
// the last block.
int render (const juce::StringArray& args)
{
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    if (! readWav (args[1], buffer, rate))
        return 1;

    TeskelAudioProcessor processor;
    // Arguments from index 3 on are id=value pairs, with the value in the parameter's own range;
    // convertTo0to1 turns it into the normalised value that setValueNotifyingHost expects. An id
    // that matches no parameter changes nothing.
    for (int i = 3; i < args.size(); ++i)
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == args[i].upToFirstOccurrenceOf ("=", false, false))
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (args[i].fromFirstOccurrenceOf ("=", false, false).getFloatValue()));

    // Comes after the parameters, so the processor is prepared with their final values. 512 is the
    // largest block the loop below hands over.
    processor.prepareToPlay (rate, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += 512)
    {
        // Refers to the samples in buffer without copying them. The last block is cut to what is
        // left: 1200 samples go through as 512, 512 and 176.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, std::min (512, buffer.getNumSamples() - start));
        processor.processBlock (block, midi);
    }
    return writeWav (args[2], buffer, rate) ? 0 : 1;
}

int compare (const juce::StringArray& args)
{
    juce::AudioBuffer<float> a, b;
    double rateA = 0.0, rateB = 0.0;
    if (! readWav (args[1], a, rateA) || ! readWav (args[2], b, rateB))
    {
        std::cerr << "cannot read the files\n";
        return 1;
    }
    // Must come before the sample loop, which indexes b with a's channel and sample counts.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || rateA != rateB)
    {
        std::cerr << "shape differs: " << a.getNumChannels() << "x" << a.getNumSamples() << " vs " << b.getNumChannels() << "x" << b.getNumSamples() << "\n";
        return 1;
    }
    long differing = 0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0 && differing++ < 5)
                std::cerr << "channel " << c << " sample " << i << ": " << a.getSample (c, i) << " vs " << b.getSample (c, i) << "\n";
    std::cout << a.getNumChannels() << " channels x " << a.getNumSamples() << " samples, " << differing << " differ\n";
    return differing == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE's message handling before a processor exists, and outlives it because it is
    // declared first in main.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // The program name was left out of args, so args[0] is the command and the sizes count it too:
    // noise needs 4, the command and three values. JUCE returns an empty string for an index out
    // of range, so a run without arguments falls through to the usage text.
    if (args[0] == "noise" && args.size() == 4)
        return noise (args, 1.0f);
    if (args[0] == "silence" && args.size() == 4)
        return noise (args, 0.0f);
    if (args[0] == "render" && args.size() >= 3)
        return render (args);
    if (args[0] == "compare" && args.size() == 3)
        return compare (args);

    std::cerr << "usage: wavtool noise|silence OUT SECONDS RATE | render IN OUT [id=value...] | compare A B\n";
    // A wrong command line gives 2, which keeps it apart from the 1 of a failed or unequal run.
    return 2;
}
